// A private settings folder and program folder for layout-file tests, with
// the configuration object made for them.
#pragma once

#include <string>

#include "foundation/AppCfg.h"
#include "tests/foundation/CfgTestEnv.h"

namespace rpttest {

class TReportTestEnv : public cfgtest::TCfgTestEnv {
public:
  TReportTestEnv() { AppCfg = TAppCfg::Create(false); }
  std::string ReportVerz() const { return AppCfg->GetAppSettingsSubVerz("Report"); }
  std::string DefaultVerz() const { return AppCfg->GetAppDefaultVerz(); }
  void WriteFactory(const std::string& AName, const std::string& AText) const {
    WriteTestFile(DefaultVerz() + AName, AText);
  }
  void WriteUser(const std::string& AName, const std::string& AText) const {
    WriteTestFile(ReportVerz() + AName, AText);
  }
  std::string ReadUser(const std::string& AName) const { return ReadTestFile(ReportVerz() + AName); }
};

}  // namespace rpttest
