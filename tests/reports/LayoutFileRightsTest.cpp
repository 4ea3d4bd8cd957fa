// Layout files that are there but cannot be read for want of rights: the
// user learns which file and why, is never sent to reinstall the factory
// layouts, and the file stays as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>

#include "platform/guiapi/MessageService.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"
#include "reports/GWLabels.h"
#include "reports/GWReportWriter.h"
#include "tests/reports/ReportTestEnv.h"
#include "tests/support/Unprivileged.h"

namespace layout_file_rights_test {

namespace {

using rpttest::TReportTestEnv;

constexpr const char* ReportFile = "L000000005.gwrpt";
constexpr const char* LabelFile = "L000000123.gwlbl";
constexpr const char* ReportText =
    "[General]\nVer=V120\nRelDate=20200101\nLayoutId=0\n[LayoutNames]\nL0=Standard\n[LayoutDates]\nL0=20200101\n"
    "[L0_Line1]\nShowHeader=1\nColumn0=\"Name\",\"\",12,1,0,300,0,\n";
constexpr const char* LabelText =
    "[General]\nVer=V120\nRelDate=20200101\n[LayoutNames]\nL0=Standard\n[L0_Printer]\nRows=2\nCols=3\n";

// What the user is shown: the box of the call, or the message of what it
// raised (the guard around every handler shows that one in the box).
std::string ShownBy(const std::function<void()>& ACall) {
  TScriptedMessageService messages;
  try {
    ACall();
  } catch (const Exception& e) {
    return e.Message();
  }
  return messages.Shown.empty() ? "no box" : messages.Shown.back().Text;
}

struct TRightsCase {
  const char* Name;
  bool FactoryUnreadable;  // else the user's file is
  std::function<void()> Call;
  std::string Shown;  // "<file>" stands for the unreadable file
};

TEST(LayoutFileRights, AnUnreadableFileIsShownWithItsNameAndReasonAndStaysAsItWas) {
  TReportTestEnv env;
  const std::string denied = "Keine Zugriffsrechte";
  const std::string unreadable = "Datei kann nicht gelesen werden: <file>\r\n" + denied;
  TGWReportWriter writer;
  writer.SetReportId(5);
  TGWLabelLayout label;
  label.SetReportId(123);
  const std::vector<TRightsCase> cases = {
      {"report factory copy, reset", true, [&] { writer.ResetToDefault(); }, unreadable},
      {"label factory copy, reset", true, [&] { label.ResetToDefault(); }, unreadable},
      {"report factory copy, release check", true, [&] { writer.CheckRelDatum(); }, unreadable},
      {"report user's file, read or reset", false, [&] { writer.ReadOrReset(); }, unreadable},
      {"report user's file, merge", false, [&] { writer.INsertNewDefaults(); }, unreadable},
      {"report user's file, save", false, [&] { writer.SavePrinterSettings(""); },
       "Die Layoutdatei konnte nicht gespeichert werden: <file>\r\n" + unreadable},
  };
  for (const TRightsCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool report = std::string(c.Name).starts_with("report");
    const char* name = report ? ReportFile : LabelFile;
    env.WriteFactory(name, report ? ReportText : LabelText);
    env.WriteUser(name, report ? ReportText : LabelText);
    // The folders are open to all, so that only the file's own rights stop
    // the unprivileged run, and a write-back could replace the file.
    ::chmod(env.ReportVerz().c_str(), 0777);
    const std::string file = (c.FactoryUnreadable ? env.DefaultVerz() : env.ReportVerz()) + name;
    ::chmod(file.c_str(), 0);
    const std::optional<std::string> shown = TextAsUnprivileged([&] { return ShownBy(c.Call); });
    ::chmod(file.c_str(), 0644);
    if (!shown) GTEST_SKIP() << "the rights of the tests cannot be dropped here";
    std::string expected = c.Shown;
    for (std::size_t at; (at = expected.find("<file>")) != std::string::npos;) expected.replace(at, 6, file);
    EXPECT_EQ(*shown, expected);
    EXPECT_EQ(ReadTestFile(file), report ? ReportText : LabelText);
    EXPECT_FALSE(FileExists(env.ReportVerz() + name + ".bak"));
  }
}

}  // namespace

}  // namespace layout_file_rights_test
