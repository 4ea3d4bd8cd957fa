// The program's one window: the online punch client on its own, without an
// event around it. It sets up what the whole process shares (product
// names, the configuration, the translator, the chip options every punch
// time is read with), keeps its punch log in the settings folder, always
// assigns a fixed op type, and adds the language, exit and help items.
//
// Start-up runs as the report window's construction and show steps with
// these overrides; the station is started and the receiver tested once,
// when the window first becomes visible. A missing translation table for a
// language other than the native one ends the program during construction:
// two boxes, and neither the punch log nor the port is touched.
#pragma once

#include <memory>
#include <string>

#include "punch/ui/OnlineClientForm.h"

class EFolderNotMade;
class QLabel;
class TGWMenuItem;
class TMLTranslator;

// The date of this release as the status line shows it.
constexpr const char* VXProgramDate = "1.6.2023";
constexpr int VXProgramVersion = 120;
constexpr int VXAppId = 11;
constexpr const char* VXFormCaption = "Online Stelvar";

class TVXMainForm : public TQVReDovOnlineClientForm {
  Q_OBJECT
public:
  explicit TVXMainForm(QWidget* AOwner);
  ~TVXMainForm() override;

  std::string PdfFilename;
  std::string PunchlogDBName;
  std::int32_t ChipSystem = 0;

  TGWMenuItem* miCfgLanguage = nullptr;
  TGWMenuItem* miExit = nullptr;
  QLabel* stf_AppDatum = nullptr;
  QWidget* sep_AppDatum = nullptr;

  void miCfgLanguageClick();
  void miExitClick();
  void miHilfeClick() override;

protected:
  void BuildForm() override;
  void BeforeCreate() override;
  void InitReportForm() override;
  void InitIsStelvar() override;
  void TranslateTexts() override;
  void ReadSettings() override;
  void LinkReportTables() override {}
  void AfterCreate() override;
  void InitStatusLine() override;
  void AfterShow() override;
  void AfterVisible() override;
  void ReloadReport() override;
  void OpenTables() override;
  void CloseTables() override;
  void DestroyForm() override;

private:
  void OpenProgramLog();
  void StartTranslator();
  void TellDamagedSettings();
  [[noreturn]] void StopForMissingTranslation();
  [[noreturn]] void StopForFolderNotMade(const EFolderNotMade& AError);
  void FillGlobalChipOptions();
  void LocatePunchLog();
  void ReadLayoutTextsAgain();
  void ChangeLanguage();
  void PaintBeforeStartUpWork();

  std::unique_ptr<TMLTranslator> FTranslator;
  bool FAfterVisibleDone = false;
  // The start stopped at a punch log it could not open; the next reload
  // that opens it finishes the start.
  bool FStartWaitsForLog = false;
  // The diagnostic log could not be opened yet; its entries go to the
  // error output meanwhile.
  bool FLogMissing = false;
};
