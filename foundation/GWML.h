// The run-time translator. Every text a user sees is written in German in
// the program and passes through MLText, which returns it in the selected
// language. Translations come from a table beside the executable (".MLF"):
// Windows-1252 lines whose fields each end with the byte 0xA6; line 1 names
// the languages, every later line holds a native text followed by its
// translations in language order. "MLTranslator.ini" in the settings folder
// may override single translations (section "Overrides", key = native text).
// Language 1 is the native language and needs no table.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/MLComponent.h"

class TIniFile;

// Terminator of every field of the translation table and separator of the
// remembered-native-text keys (U+00A6, broken bar, in Windows-1252).
constexpr char MLFieldEnd = '\xA6';
constexpr int MLMaxLanguages = 16;

// The three characters backslash, backslash, n stand for a line break.
std::string MLExpandLineBreaks(const std::string& AText);

// Reads the user's translation overrides.
class TMLTranslatorCfg {
public:
  TMLTranslatorCfg();
  ~TMLTranslatorCfg();
  TMLTranslatorCfg(const TMLTranslatorCfg&) = delete;
  TMLTranslatorCfg& operator=(const TMLTranslatorCfg&) = delete;

  void Open(const std::string& AMLTRanslatorCfgFilename);
  void Close();
  // The override for a native text; empty for an empty text, when there is
  // none, or when the file cannot be read.
  std::string Translate(const std::string& NativeStr);
  // Writes the override, or removes it when TransStr is empty; errors are
  // ignored.
  void SaveTranslation(const std::string& NativeStr, const std::string& TransStr);

  std::string MLTRanslatorCfgFileName;
  std::unique_ptr<TIniFile> MLIniFile;

private:
  // A file that cannot be read fails for every text; the log hears of it once.
  bool FReadFailureLogged = false;
};

class TMLTranslator {
public:
  using TTextTable = std::unordered_map<std::string, std::string>;

  // AOwner is the window whose texts SetLanguage switches (may be null).
  // Overrides are used when AMLTRanslatorCfgFilename is not empty. The
  // table's path comes from GetMLFDateiName. The new translator becomes the
  // process-wide one that MLText uses.
  TMLTranslator(std::unique_ptr<IMLForm> AOwner, const std::string& AMLTRanslatorCfgFilename);
  // As above with an explicit table path.
  TMLTranslator(std::unique_ptr<IMLForm> AOwner, const std::string& AMLTRanslatorCfgFilename,
                const std::string& AMLTransFileName);
  ~TMLTranslator();
  TMLTranslator(const TMLTranslator&) = delete;
  TMLTranslator& operator=(const TMLTranslator&) = delete;

  // Switches the owner window to language ALanguage: its native texts are
  // restored, the table for the language is loaded and the window is
  // translated; a field that holds data keeps it. A missing table or a native text that occurs twice raises;
  // the previous language then stays in force.
  void SetLanguage(int ALanguage);
  int MLLanguage() const { return FMLLanguage; }

  using TKeySet = std::unordered_set<std::string>;
  void SaveOwnerNative();
  // Puts the remembered native texts back where the window still shows
  // them, in whatever language, and returns their keys: only these are the
  // window's texts. Every other text (a field that held none or another
  // one when the texts were remembered) is data, which a change of
  // language leaves alone.
  TKeySet RestoreOwnerNative();
  std::string FindOwnerNative(const IMLComponent& AComponent, const std::string& AUpperPropName) const;

  // The text in the current language: trimmed, and with line-break
  // sequences expanded when it is not in the table.
  std::string Translate(const std::string& AText) const;
  void TranslateComponent(IMLComponent& AComponent) const;
  void TranslateForm(IMLForm& AForm) const;

  const std::string& MLTransFileName() const { return FMLTransFileName; }
  const TTextTable& TextTable() const { return FMLTextTable; }
  IMLForm* Owner() const { return FOwner.get(); }

  // Language names from the table's header, index 0 = language 1.
  std::vector<std::string> LanguageList;
  bool AllowMLTranslatorCfg = false;
  std::string MLTRanslatorCfgFilename;

private:
  void LoadLanguageList();
  TTextTable LoadTextTable(int ALanguage) const;
  void ForOwnerAndComponents(const std::function<void(IMLComponent&)>& AVisit);
  bool ShowsNativeText(const std::string& AShown, const std::string& ANative) const;
  // Translates the owner's texts that RestoreOwnerNative found its own.
  void TranslateOwnerTexts(const TKeySet& AWindowTexts);

  std::unique_ptr<IMLForm> FOwner;
  uint8_t FMLLanguage = 1;
  std::string FMLTransFileName;
  TTextTable FMLTextTable;
  TTextTable FMLOwnerNative;
};

// The process-wide translator, null before the main window has made one.
extern TMLTranslator* MLTranslator;

// The text in the current language; unchanged when there is no translator.
std::string MLText(const std::string& AText);
// Sees every text handed to MLText (the tests' check that the table has
// each one). Returns the previous watch; an empty one ends the watching.
using TMLTextWatch = std::function<void(const std::string& AText)>;
TMLTextWatch SetMLTextWatch(TMLTextWatch AWatch);
// Translates a window and every component it owns; nothing without a
// translator.
void MLTranslateForm(IMLForm& AForm);
// The translation table's path: the executable's path with ".MLF".
std::string GetMLFDateiName();

// The language dialog, plugged in by the dialog layer: returns the chosen
// language number, or 0 when the user cancelled. AMenuButton is the control
// the dialog was opened from (a QAbstractButton*, or nullptr); the dialog
// takes its icon.
using TMLLanguageChooser = std::function<int(TMLTranslator& ATranslator, void* AMenuButton)>;
void SetMLLanguageChooser(TMLLanguageChooser AChooser);
// Shows the language dialog; 0 when cancelled, when no dialog is plugged
// in or when there is no translator.
int SelectLanguage(void* AMenuButton = nullptr);

// What the language dialog shows and returns, without the dialog: the
// names of languages 2 to N (the native language is not offered), the row
// that shows a language (-1 for none), and the language a row stands for
// (no row selected gives 1, the native language).
std::vector<std::string> MLSelectableLanguages(const TMLTranslator& ATranslator);
int MLLanguageToRow(int ALanguage);
int MLRowToLanguage(int ARow);
