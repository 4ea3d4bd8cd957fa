// The run-time translator: the translation table, the user's overrides and
// the walk over a window's texts.
#include "foundation/GWML.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "foundation/AppCfg.h"
#include "foundation/StreamReader.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"

TMLTranslator* MLTranslator = nullptr;

namespace {

const char* const OverrideSection = "Overrides";

// A property is left alone when its upper-cased name contains one of these.
constexpr std::array<std::string_view, 24> SkippedPropertyParts = {
    "NAME",      "ITEMNAME", "FIELD",        "LOOKUP",       "VERSION",     "KEYTIP",
    "GROUPS",    "APPLICATION", "TOUCH",     "ACTION",       "HELPKEYWORD", "PADDING",
    "MARGINS",   "POPUPMENU", "POSITION",    "ROTATION",     "SCALE",       "SIZE",
    "FOCUSCONTROL", "TEXTSETTINGS", "PROFILETYPE", "GROUP",  "PASSWORD",    "ALLOWEDADAPTERS",
};

// A few texts are keys rather than German sentences: their words differ
// by context (an op type, a layout name), or they come from a layer that
// names things in English (a serial device that tells no name), so the
// table is their only home for translations. The native language has no table; these are its words,
// so that no key ever reaches the screen.
constexpr std::pair<std::string_view, std::string_view> NativeKeyTexts[] = {
    {"op_Control", "Posten"},   {"op_Start", "Start"},       {"op_Clear", "Loeschen"},
    {"op_Check", "Pruefen"},    {"op_Finish", "Ziel"},       {"AS_On", "Autosend ein"},
    {"AS_Off", "Autosend aus"}, {"cs_Emit", "Emit"},         {"cs_SPORTIdent", "SPORTident"},
    {"rpt_Standard", "Standard"}, {"X_Mixed", "Gemischt"},
    {"E_Stage", "Etappe"},      {"S_Startpunch", "Start"},   {"Z_Finishpunch", "Ziel"},
    {"km_Kilometer", "km"},     {"Hm_Climbmeter", "Hm"},     {"P_Controls", "P"},
    {"wk_Einzel", "Einzel"},    {"wk_Teams", "Teams"},       {"wk_TeamsAufteilung", "Teams mit Aufteilung"},
    {"rpt_Header", "Kopf"},     {"rpt_Line", "Zeile"},       {"mm_Millimeter", "mm"},
    {"pdf_A4", "A4"},           {"pdf_A5", "A5"},            {"pdf_A3", "A3"},
    {"pdf_Letter", "Letter"},   {"pdf_Legal", "Legal"},      {"Serial Device", "Serielles Geraet"},
    {"layout_New1", "Neue Vorgabe-Layouts wurden hinzugefuegt."},
    {"layout_New2", "Ihre eigenen Layouts bleiben erhalten."},
    {"layout_New3", "Die neuen Layouts stehen in der Layout-Liste."},
};

std::string NativeKeyText(const std::string& AText) {
  for (const auto& [key, native] : NativeKeyTexts)
    if (AText == key) return std::string(native);
  return AText;
}

bool IsSkippedProperty(const std::string& AUpperPropName) {
  return std::any_of(SkippedPropertyParts.begin(), SkippedPropertyParts.end(),
                     [&](std::string_view part) { return AUpperPropName.find(part) != std::string::npos; });
}

// Calls AVisit(upper-cased property name, property name, value) for every
// property of a named component that the walk translates: string
// properties not excluded by name, with a value that is neither empty nor
// a menu separator.
void ForEachWalkedText(IMLComponent& AComponent,
                       const std::function<void(const std::string&, const std::string&, const std::string&)>& AVisit) {
  if (AComponent.MLName().empty()) return;
  for (const std::string& prop : AComponent.MLStringProperties()) {
    const std::string upperProp = UpperCase(prop);
    if (IsSkippedProperty(upperProp)) continue;
    const std::string value = AComponent.MLGetText(prop);
    if (value.empty() || value == "-") continue;
    AVisit(upperProp, prop, value);
  }
}

std::string WithoutTabs(std::string AText) {
  AText.erase(std::remove(AText.begin(), AText.end(), '\t'), AText.end());
  return AText;
}

// A control may show a line break as LF alone where the text has CR LF.
std::string WithPlainLineBreaks(std::string AText) {
  for (size_t at = AText.find("\r\n"); at != std::string::npos; at = AText.find("\r\n", at)) AText.erase(at, 1);
  return AText;
}

std::string OwnerNativeKey(const IMLComponent& AComponent, const std::string& AUpperPropName) {
  return AComponent.MLName() + MLFieldEnd + AUpperPropName;
}

// Field n (from 1) of a table line: the text between the previous
// terminator (or the line start) and its own terminator; empty when the
// line has fewer fields. Text after the last terminator is no field.
std::string MLFField(const std::string& ALine, int AField) {
  size_t start = 0;
  for (int n = 1;; ++n) {
    const size_t end = ALine.find(MLFieldEnd, start);
    if (end == std::string::npos) return {};
    if (n == AField) return ALine.substr(start, end - start);
    start = end + 1;
  }
}

// The table is read as it lies beside the executable, whatever the case of
// its name: installations copy it under either spelling, so "stelvar.mlf"
// serves for "stelvar.MLF".
std::unique_ptr<TStreamReader> OpenMLF(const std::string& AFileName) {
  return std::make_unique<TStreamReader>(ResolveFileNameCase(AFileName));
}

bool HoldsNul(const std::string& AText) { return AText.find('\0') != std::string::npos; }

// A text of the table that still holds a NUL once trimmed (a NUL the
// reader does not drop as a blank) would be cut at it wherever it is shown
// or stored: the line is left out, so its native text stands, and logged.
bool IsDamagedTableText(const std::string& AKey, const std::string& AValue, int ALineNo,
                        const std::string& AFileName) {
  if (!HoldsNul(AKey) && !HoldsNul(AValue)) return false;
  LogWarning("TMLTranslator", "Sprachtabelle beschaedigt, Zeile " + std::to_string(ALineNo) + " nicht uebersetzt: " +
                                  AFileName + ": " + ShowNuls(AKey.substr(0, 60)));
  return true;
}

// The operator's own translation of a text, unless it is damaged the same
// way (a settings file that could not be mended keeps its NUL): then the
// table's translation stands, and the log names the override file.
std::string UsableOverride(TMLTranslatorCfg& AOverrides, const std::string& AKey) {
  const std::string value = AOverrides.Translate(AKey);
  if (!HoldsNul(value)) return value;
  LogWarning("TMLTranslator", "Uebersetzung beschaedigt, nicht verwendet: " + AOverrides.MLTRanslatorCfgFileName +
                                  ": " + ShowNuls(AKey.substr(0, 60)));
  return {};
}

TMLLanguageChooser& LanguageChooser() {
  static TMLLanguageChooser chooser;
  return chooser;
}

// Holds a window's layout while its texts change.
class TAlignLock {
public:
  explicit TAlignLock(IMLForm* AForm) : FForm(AForm) {
    if (FForm) FForm->MLDisableAlign();
  }
  ~TAlignLock() {
    if (FForm) FForm->MLEnableAlign();
  }
  TAlignLock(const TAlignLock&) = delete;
  TAlignLock& operator=(const TAlignLock&) = delete;

private:
  IMLForm* FForm;
};

}  // namespace

std::string MLExpandLineBreaks(const std::string& AText) {
  static const std::string sequence = "\\\\n";
  if (AText.find(sequence) == std::string::npos) return AText;
  std::string result;
  result.reserve(AText.size());
  size_t start = 0;
  for (size_t at = AText.find(sequence); at != std::string::npos; at = AText.find(sequence, start)) {
    result.append(AText, start, at - start);
    result.append("\r\n");
    start = at + sequence.size();
  }
  result.append(AText, start, std::string::npos);
  return result;
}

// --- TMLTranslatorCfg -------------------------------------------------------

TMLTranslatorCfg::TMLTranslatorCfg() = default;
TMLTranslatorCfg::~TMLTranslatorCfg() { Close(); }

void TMLTranslatorCfg::Open(const std::string& AMLTRanslatorCfgFilename) {
  Close();
  MLTRanslatorCfgFileName = AMLTRanslatorCfgFilename;
  MLIniFile = std::make_unique<TIniFile>(AMLTRanslatorCfgFilename);
  FReadFailureLogged = false;
}

void TMLTranslatorCfg::Close() { MLIniFile.reset(); }

std::string TMLTranslatorCfg::Translate(const std::string& NativeStr) {
  if (NativeStr.empty() || !MLIniFile) return {};
  try {
    return MLIniFile->ReadString(OverrideSection, NativeStr, "");
  } catch (...) {
    // Reads give the default for a missing or unreadable file; the table's own text stands in.
    if (!FReadFailureLogged)
      LogCaught(TLogLevel::Warning, "TMLTranslatorCfg::Translate", "Uebersetzungen nicht lesbar: " + MLTRanslatorCfgFileName);
    FReadFailureLogged = true;
    return {};
  }
}

void TMLTranslatorCfg::SaveTranslation(const std::string& NativeStr, const std::string& TransStr) {
  if (NativeStr.empty() || !MLIniFile) return;
  try {
    if (TransStr.empty())
      MLIniFile->DeleteKey(OverrideSection, NativeStr);
    else
      MLIniFile->WriteString(OverrideSection, NativeStr, TransStr);
  } catch (...) {
    // An override that cannot be stored is simply not there.
    LogCaught(TLogLevel::Warning, "TMLTranslatorCfg::SaveTranslation", "Uebersetzung nicht gespeichert: " + NativeStr);
  }
}

// --- TMLTranslator ----------------------------------------------------------

TMLTranslator::TMLTranslator(std::unique_ptr<IMLForm> AOwner, const std::string& AMLTRanslatorCfgFilename)
    : TMLTranslator(std::move(AOwner), AMLTRanslatorCfgFilename, GetMLFDateiName()) {}

TMLTranslator::TMLTranslator(std::unique_ptr<IMLForm> AOwner, const std::string& AMLTRanslatorCfgFilename,
                             const std::string& AMLTransFileName)
    : AllowMLTranslatorCfg(!AMLTRanslatorCfgFilename.empty()),
      MLTRanslatorCfgFilename(AMLTRanslatorCfgFilename),
      FOwner(std::move(AOwner)),
      FMLTransFileName(AMLTransFileName) {
  LoadLanguageList();
  MLTranslator = this;
}

TMLTranslator::~TMLTranslator() {
  if (MLTranslator == this) MLTranslator = nullptr;
}

void TMLTranslator::LoadLanguageList() {
  LanguageList.clear();
  try {
    const auto reader = OpenMLF(FMLTransFileName);
    if (!reader->EndOfStream()) {
      const std::string header = reader->ReadLine();
      const auto count = std::count(header.begin(), header.end(), MLFieldEnd);
      if (count >= 2 && count <= MLMaxLanguages) {
        for (int n = 1; n <= count; ++n) LanguageList.push_back(MLFField(header, n));
        return;
      }
    }
  } catch (...) {
    // A missing or unreadable table gives the defaults here; SetLanguage raises the same fault.
    LogCaught(TLogLevel::Warning, "TMLTranslator::LoadLanguageList", "Sprachtabelle nicht lesbar: " + FMLTransFileName);
  }
  LanguageList = {"Native", "Deutsch", "English"};
  FMLLanguage = 3;
}

TMLTranslator::TTextTable TMLTranslator::LoadTextTable(int ALanguage) const {
  TTextTable table;
  if (ALanguage == 1) return table;
  TMLTranslatorCfg overrides;
  if (AllowMLTranslatorCfg) overrides.Open(MLTRanslatorCfgFilename);
  const auto reader = OpenMLF(FMLTransFileName);
  if (!reader->EndOfStream()) reader->ReadLine();  // the header
  for (int lineNo = 2; !reader->EndOfStream(); ++lineNo) {
    const std::string line = reader->ReadLine();
    const std::string key = Trim(MLFField(line, 1));
    std::string value = AllowMLTranslatorCfg && !HoldsNul(key) ? UsableOverride(overrides, key) : std::string();
    if (value.empty()) value = Trim(MLFField(line, ALanguage));
    if (key.empty() || value.empty() || IsDamagedTableText(key, value, lineNo, FMLTransFileName)) continue;
    if (!table.emplace(AnsiUpperCase(key), MLExpandLineBreaks(value)).second)
      throw EListError("Duplicates not allowed: \"" + key + "\" occurs twice (line " + std::to_string(lineNo) +
                       " of " + FMLTransFileName + ")");
  }
  return table;
}

void TMLTranslator::SetLanguage(int ALanguage) {
  if (ALanguage < 1 || ALanguage > MLMaxLanguages)
    throw EConvertError("Language number " + std::to_string(ALanguage) + " is out of range (1 to 16)");
  const uint8_t previous = FMLLanguage;
  FMLLanguage = static_cast<uint8_t>(ALanguage);
  TAlignLock lock(FOwner.get());
  const TKeySet windowTexts = RestoreOwnerNative();
  {
    // The table still belongs to the previous language: keep that one.
    const TScopeFail keepPrevious(
        [&] {
          FMLLanguage = previous;
          TranslateOwnerTexts(windowTexts);
        },
        "TMLTranslator::SetLanguage");
    FMLTextTable = LoadTextTable(ALanguage);
  }
  TranslateOwnerTexts(windowTexts);
}

void TMLTranslator::ForOwnerAndComponents(const std::function<void(IMLComponent&)>& AVisit) {
  if (!FOwner) return;
  AVisit(*FOwner);
  FOwner->MLForEachComponent([&](IMLComponent& component) {
    if (!component.MLIsTranslator()) AVisit(component);
  });
}

void TMLTranslator::SaveOwnerNative() {
  FMLOwnerNative.clear();
  ForOwnerAndComponents([this](IMLComponent& component) {
    ForEachWalkedText(component, [&](const std::string& upperProp, const std::string&, const std::string& value) {
      FMLOwnerNative.emplace(OwnerNativeKey(component, upperProp), value);
    });
  });
}

TMLTranslator::TKeySet TMLTranslator::RestoreOwnerNative() {
  TKeySet windowTexts;
  ForOwnerAndComponents([&](IMLComponent& component) {
    ForEachWalkedText(component, [&](const std::string& upperProp, const std::string& prop, const std::string& value) {
      const std::string key = OwnerNativeKey(component, upperProp);
      const auto it = FMLOwnerNative.find(key);
      if (it == FMLOwnerNative.end() || !ShowsNativeText(value, it->second)) return;
      component.MLSetText(prop, it->second);
      windowTexts.insert(key);
    });
  });
  return windowTexts;
}

// What a field shows is a text of the window while it is the remembered
// native text or what translating that text gave; anything else was put
// there since (a count, a zoom, a typed name) and is data.
bool TMLTranslator::ShowsNativeText(const std::string& AShown, const std::string& ANative) const {
  const std::string shown = WithPlainLineBreaks(AShown);
  return shown == WithPlainLineBreaks(ANative) || shown == WithPlainLineBreaks(Translate(WithoutTabs(ANative)));
}

void TMLTranslator::TranslateOwnerTexts(const TKeySet& AWindowTexts) {
  ForOwnerAndComponents([&](IMLComponent& component) {
    ForEachWalkedText(component, [&](const std::string& upperProp, const std::string& prop, const std::string& value) {
      if (AWindowTexts.count(OwnerNativeKey(component, upperProp)))
        component.MLSetText(prop, Translate(WithoutTabs(value)));
    });
  });
}

std::string TMLTranslator::FindOwnerNative(const IMLComponent& AComponent, const std::string& AUpperPropName) const {
  const auto it = FMLOwnerNative.find(OwnerNativeKey(AComponent, AUpperPropName));
  return it == FMLOwnerNative.end() ? std::string() : it->second;
}

std::string TMLTranslator::Translate(const std::string& AText) const {
  const std::string trimmed = Trim(AText);
  if (!FMLTextTable.empty()) {
    const auto it = FMLTextTable.find(AnsiUpperCase(trimmed));
    if (it != FMLTextTable.end()) return it->second;
  }
  return NativeKeyText(MLExpandLineBreaks(trimmed));
}

void TMLTranslator::TranslateComponent(IMLComponent& AComponent) const {
  ForEachWalkedText(AComponent, [&](const std::string&, const std::string& prop, const std::string& value) {
    AComponent.MLSetText(prop, Translate(WithoutTabs(value)));
  });
}

void TMLTranslator::TranslateForm(IMLForm& AForm) const {
  TranslateComponent(AForm);
  AForm.MLForEachComponent([this](IMLComponent& component) {
    if (!component.MLIsTranslator()) TranslateComponent(component);
  });
}

// --- free functions ---------------------------------------------------------

namespace {

TMLTextWatch& TextWatch() {
  static TMLTextWatch watch;
  return watch;
}

}  // namespace

TMLTextWatch SetMLTextWatch(TMLTextWatch AWatch) {
  TMLTextWatch previous = std::move(TextWatch());
  TextWatch() = std::move(AWatch);
  return previous;
}

std::string MLText(const std::string& AText) {
  if (TextWatch()) TextWatch()(AText);
  return MLTranslator ? MLTranslator->Translate(AText) : NativeKeyText(AText);
}

void MLTranslateForm(IMLForm& AForm) {
  if (MLTranslator) MLTranslator->TranslateForm(AForm);
}

std::string GetMLFDateiName() { return ChangeFileExt(GetAppExeName(), ".MLF"); }

void SetMLLanguageChooser(TMLLanguageChooser AChooser) { LanguageChooser() = std::move(AChooser); }

int SelectLanguage(void* AMenuButton) {
  if (!MLTranslator || !LanguageChooser()) return 0;
  return LanguageChooser()(*MLTranslator, AMenuButton);
}

std::vector<std::string> MLSelectableLanguages(const TMLTranslator& ATranslator) {
  const auto& list = ATranslator.LanguageList;
  return list.size() < 2 ? std::vector<std::string>() : std::vector<std::string>(list.begin() + 1, list.end());
}

int MLLanguageToRow(int ALanguage) { return ALanguage <= 1 ? -1 : ALanguage - 2; }

int MLRowToLanguage(int ARow) { return ARow < 0 ? 1 : ARow + 2; }
