// The official IOF document types the XML exports are held against:
// xmllint validates a file or a document's bytes against the 2.0.3
// document type or the 3.0 schema beside this checkout.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/reports/OutputTools.h"
#include "tests/support/TempFolder.h"

namespace iofxml {

inline rpttest::TToolResult ValidateFile(const std::string& AFile, bool AVersion3) {
  const std::string check = AVersion3 ? "--schema '" STELVAR_IOF_DIR "IOF-3.0.xsd'"
                                      : "--dtdvalid '" STELVAR_IOF_DIR "IOFdata-2.0.3.dtd'";
  return rpttest::RunTool("xmllint --noout " + check + " '" + AFile + "'");
}

inline rpttest::TToolResult ValidateDocument(const std::string& ADocument, bool AVersion3) {
  TTempFolder folder;
  const std::string file = folder.File("doc.xml");
  WriteTestFile(file, ADocument);
  return ValidateFile(file, AVersion3);
}

// Empty when both can run here, else why not.
inline std::string WhyNoValidation() {
  if (!rpttest::HaveTool("xmllint")) return "xmllint is not installed (scripts/install-deps)";
  if (!std::filesystem::exists(STELVAR_IOF_DIR "IOF-3.0.xsd"))
    return "the IOF schemas are not beside this checkout at " STELVAR_IOF_DIR;
  return {};
}

// Expects ADocument valid; marks the test skipped, with the reason, where
// no validation can run here.
inline void ExpectValidDocument(const std::string& ADocument, bool AVersion3) {
  if (const std::string why = WhyNoValidation(); !why.empty()) GTEST_SKIP() << why;
  const rpttest::TToolResult result = ValidateDocument(ADocument, AVersion3);
  EXPECT_EQ(result.Exit, 0) << result.Output << "\n" << ADocument;
}

}  // namespace iofxml
