// What a user can read in a window: every caption, hint, combo and list
// item and edit text of the window's widgets that are shown, and of its sub-menu
// panels as they look when opened; and the translation table that those
// texts are compared with.
#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QFontComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVariant>
#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "controls/GWButtons.h"
#include "controls/GWMenus.h"
#include "controls/GWStatusControls.h"
#include "designers/GWFontDlg.h"
#include "platform/gui/QtText.h"

namespace screentexts {

struct TScreenText {
  std::string Where;  // the widget's name
  std::string Text;   // Windows-1252, line breaks as "\n"
};

// True when the widget would be seen once its sub-menu panel is open. A
// window of its own (a dialog the form keeps) is seen when it opens, and
// is read then.
inline bool Shown(const QWidget& AWidget, const QWidget& AForm) {
  bool inSubMenu = false;
  for (const QWidget* w = &AWidget; w && w != &AForm; w = w->parentWidget()) {
    if (qobject_cast<const TGWSubMenu*>(w)) {
      inSubMenu = true;
    } else if (w->isWindow() || (!inSubMenu && w->isHidden())) {
      return false;
    }
  }
  return true;
}

// Font names and the sample that shows a font are the system's and the
// user's, in no language.
inline bool ShowsFonts(const QWidget& AWidget) {
  for (const QWidget* w = &AWidget; w; w = w->parentWidget())
    if (qobject_cast<const QFontComboBox*>(w) || qobject_cast<const TGWFontSample*>(w)) return true;
  return false;
}

inline std::vector<QString> TextsOf(const QWidget& W) {
  std::vector<QString> texts{W.toolTip()};
  if (W.isWindow()) texts.push_back(W.windowTitle());
  if (auto* label = qobject_cast<const QLabel*>(&W)) texts.push_back(label->text());
  if (auto* flat = qobject_cast<const TGWFlatButton*>(&W)) {
    if (flat->ShowCaption()) texts.push_back(flat->text());
  } else if (auto* button = qobject_cast<const QAbstractButton*>(&W)) {
    texts.push_back(button->text());
  }
  if (auto* item = qobject_cast<const TGWMenuItem*>(&W)) texts.push_back(item->ShortCutText());
  if (auto* group = qobject_cast<const QGroupBox*>(&W)) texts.push_back(group->title());
  if (W.metaObject()->indexOfProperty("Caption") >= 0) texts.push_back(W.property("Caption").toString());
  if (auto* combo = qobject_cast<const QComboBox*>(&W))
    for (int i = 0; i < combo->count(); ++i) texts.push_back(combo->itemText(i));
  if (auto* list = qobject_cast<const QListWidget*>(&W))
    for (int i = 0; i < list->count(); ++i) texts.push_back(list->item(i)->text());
  if (auto* edit = qobject_cast<const QLineEdit*>(&W)) texts.insert(texts.end(), {edit->text(), edit->placeholderText()});
  if (auto* progress = qobject_cast<const TGWProgressbar*>(&W)) texts.push_back(progress->StatusText());
  return texts;
}

inline std::vector<TScreenText> VisibleTexts(QWidget& AForm) {
  std::vector<TScreenText> found;
  QList<QWidget*> widgets = AForm.findChildren<QWidget*>();
  widgets.prepend(&AForm);
  for (QWidget* w : widgets) {
    if (!Shown(*w, AForm) || ShowsFonts(*w)) continue;
    for (const QString& text : TextsOf(*w))
      if (!text.trimmed().isEmpty()) found.push_back({w->objectName().toStdString(), FromQString(text.trimmed())});
  }
  return found;
}

inline std::string WithPlainLineBreaks(std::string AText) {
  for (size_t at; (at = AText.find("\r\n")) != std::string::npos;) AText.replace(at, 2, "\n");
  return AText;
}

// One column of a translation table, its line-break marks as "\n".
inline std::vector<std::string> TableColumn(const std::string& AFile, int ALanguage) {
  std::ifstream in(AFile, std::ios::binary);
  std::vector<std::string> column;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string field;
    for (int i = 1; i <= ALanguage && std::getline(fields, field, '\xA6'); ++i)
      if (i == ALanguage) {
        for (size_t at; (at = field.find("\\\\n")) != std::string::npos;) field.replace(at, 3, "\n");
        column.push_back(field);
      }
  }
  return column;
}

// Texts without a letter (numbers, dates, ports, clock times) belong to no
// language.
inline bool HasLetter(const std::string& AText) {
  for (unsigned char c : AText)
    if (std::isalpha(c) || c >= 0xC0) return true;
  return false;
}

// The language names of the table's first line.
inline std::vector<std::string> TableHeader(const std::string& AFile) {
  std::ifstream in(AFile, std::ios::binary);
  std::string line;
  std::getline(in, line);
  std::vector<std::string> names;
  std::stringstream fields(line);
  for (std::string field; std::getline(fields, field, '\xA6');)
    if (HasLetter(field)) names.push_back(field);
  return names;
}

// One word of data: without a letter (a number, a clock time, an
// address), part of a path, a name of a file, host or device, which joins
// its letters to digits, dots, colons or underscores, a table's name
// ("PunchLog"), whose capital inside no word of a language has, or a kind
// of unit in capitals ("MTR").
inline bool IsDataWord(const std::string& AWord) {
  if (!HasLetter(AWord) || AWord.find('/') != std::string::npos) return true;
  if (AWord.size() > 1 && std::none_of(AWord.begin(), AWord.end(), [](char c) {
        return std::islower(static_cast<unsigned char>(c));
      }))
    return true;
  if (AWord.find_first_of("0123456789_@") != std::string::npos) return true;
  for (size_t i = 1; i < AWord.size(); ++i)
    if (std::islower(static_cast<unsigned char>(AWord[i - 1])) && std::isupper(static_cast<unsigned char>(AWord[i])))
      return true;
  const size_t joint = AWord.find_first_of(".:");
  return joint != std::string::npos && joint + 1 < AWord.size();
}

// Data that no language translates: numbers, clock times, addresses,
// paths, names of files and devices, and lists of settings keys ("[Files]
// Export, [Server] Name"). A text that holds a word is no data.
inline bool IsData(const std::string& AText) {
  std::stringstream words(AText);
  bool any = false;
  bool afterSection = false;
  for (std::string word; words >> word;) {
    any = true;
    while (!word.empty() && (word.back() == ',' || word.back() == ';')) word.pop_back();
    const bool section = word.size() > 2 && word.front() == '[' && word.back() == ']';
    if (!section && !afterSection && !IsDataWord(word)) return false;
    afterSection = section;
  }
  return any;
}

// The text after a clock time it starts with ("09:12 Verbindung
// unterbrochen"), else the whole.
inline std::string WithoutClock(const std::string& AText) {
  const size_t blank = AText.find(' ');
  if (blank == std::string::npos) return AText;
  const std::string first = AText.substr(0, blank);
  const bool clock = first.find(':') != std::string::npos && first.find_first_not_of("0123456789:") == std::string::npos;
  return clock ? AText.substr(blank + 1) : AText;
}

// A device as the device lists name it: its path, then its name in texts
// of the language joined by " - " ("/dev/ttyUSB0 Emit - MTR"), or the
// system's own name for it, which is data.
inline bool IsDeviceText(const std::string& AText, const std::set<std::string>& ATable) {
  const size_t blank = AText.find(' ');
  if (AText.rfind("/dev/", 0) != 0) return false;
  if (blank == std::string::npos) return true;
  std::string name = AText.substr(blank + 1);
  for (size_t dash; (dash = name.find(" - ")) != std::string::npos; name.erase(0, dash + 3))
    if (!ATable.count(name.substr(0, dash)) && !IsData(name.substr(0, dash))) return false;
  return ATable.count(name) || IsData(name);
}

// True when a text is one of the table's texts, alone or with data
// around it: a clock time before it ("09:12 Verbindung unterbrochen"),
// a device after it ("Online Stelvar - /dev/ttyUSB0"), or data alone.
inline bool IsTableText(std::string AText, const std::set<std::string>& ATable) {
  if (!HasLetter(AText) || IsData(AText) || IsDeviceText(AText, ATable)) return true;
  AText = WithoutClock(AText);
  if (ATable.count(AText)) return true;
  const size_t dash = AText.find(" - /");
  return dash != std::string::npos && ATable.count(AText.substr(0, dash)) &&
         IsDeviceText(AText.substr(dash + 3), ATable);
}

// A text as the translator looks it up: its line-break marks and pairs as
// "\n", trimmed.
inline std::string LookupForm(std::string AText) {
  for (size_t at; (at = AText.find("\\\\n")) != std::string::npos;) AText.replace(at, 3, "\n");
  AText = WithPlainLineBreaks(AText);
  const size_t first = AText.find_first_not_of(" \t\n");
  if (first == std::string::npos) return {};
  return AText.substr(first, AText.find_last_not_of(" \t\n") - first + 1);
}

// Each native text of the table with its text in the language of AColumn.
inline std::map<std::string, std::string> TableTranslations(const std::string& AFile, int AColumn) {
  const std::vector<std::string> natives = TableColumn(AFile, 1);
  const std::vector<std::string> texts = TableColumn(AFile, AColumn);
  std::map<std::string, std::string> table;
  for (size_t i = 0; i < natives.size() && i < texts.size(); ++i) table[natives[i]] = texts[i];
  return table;
}

inline bool IsLanguageText(const std::string& AText, const std::set<std::string>& AKnown);

// A line of the language's texts, or one of them followed by data after a
// colon ("Folder: /home/...") or by a number ("Error code 12036"), or by a
// colon that leads to data on the next line ("Folder not found:"); after a
// colon also another of its texts ("Cause: The file is damaged"), and data
// before a colon with one of its texts after it ("/dev/ttyUSB0: Read
// error"). What follows a colon is data only when it holds no word.
inline bool IsTableLine(const std::string& ALine, const std::set<std::string>& AKnown) {
  if (IsTableText(ALine, AKnown)) return true;
  const std::string line = WithoutClock(ALine);
  if (line.size() > 1 && line.back() == ':' && AKnown.count(line.substr(0, line.size() - 1))) return true;
  const size_t blank = line.rfind(' ');
  if (blank != std::string::npos && IsData(line.substr(blank + 1)) && AKnown.count(line.substr(0, blank)))
    return true;
  for (size_t colon = line.find(": "); colon != std::string::npos; colon = line.find(": ", colon + 1)) {
    const std::string head = line.substr(0, colon);
    const std::string tail = line.substr(colon + 2);
    const bool knownHead = AKnown.count(head) || AKnown.count(head + ":");
    if ((knownHead || IsData(head) || IsDeviceText(head, AKnown)) && IsLanguageText(tail, AKnown)) return true;
  }
  return false;
}

// A shown text is the language's when the whole is one of its texts, or
// each line is one of them or data.
inline bool IsLanguageText(const std::string& AText, const std::set<std::string>& AKnown) {
  const std::string text = LookupForm(AText);
  if (!HasLetter(text) || IsTableText(text, AKnown)) return true;
  std::stringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (HasLetter(line) && !IsTableLine(LookupForm(line), AKnown)) return false;
  return true;
}

// A table text with a number after it ("Zeile 1").
inline bool IsNumberedTableText(const std::string& AText, const std::set<std::string>& AKnown) {
  const size_t blank = AText.rfind(' ');
  return blank != std::string::npos && !HasLetter(AText.substr(blank)) && AKnown.count(AText.substr(0, blank));
}

// A text of the language, or one joined from such texts the way the
// designers join them: a window title after the designer's own ("Report
// layout editor - Online Stelvar"), a line's caption ("Line 1: Punch"), a
// size in a unit.
inline bool IsComposedText(const std::string& AText, const std::set<std::string>& AKnown) {
  if (IsLanguageText(AText, AKnown)) return true;
  // A sheet's size, alone or before its unit ("210 x 297 mm").
  static const std::regex size(R"(\d+ x \d+( (.+))?)");
  std::smatch unit;
  if (std::regex_match(AText, unit, size)) return !unit[1].matched || AKnown.count(unit[2].str()) > 0;
  for (const std::string& joint : {std::string(" - "), std::string(": ")})
    for (size_t at = AText.find(joint); at != std::string::npos; at = AText.find(joint, at + 1)) {
      const std::string head = AText.substr(0, at);
      const std::string tail = AText.substr(at + joint.size());
      if ((IsLanguageText(head, AKnown) || IsNumberedTableText(head, AKnown)) && IsComposedText(tail, AKnown))
        return true;
    }
  return false;
}

// A text handed to the translator is the table's when the table translates
// it, or when it was put together from texts already translated and data
// (the translator is then handed the whole once more and leaves it).
inline bool TranslatorHasIt(const std::string& AText, const std::map<std::string, std::string>& ATable,
                            const std::set<std::string>& AKnown) {
  const auto found = ATable.find(LookupForm(AText));
  if (found != ATable.end()) return !found->second.empty();
  return IsLanguageText(AText, AKnown);
}

}  // namespace screentexts
