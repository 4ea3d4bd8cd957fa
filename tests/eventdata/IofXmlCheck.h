// The official IOF document types the XML exports are held against:
// xmllint validates a file or a document's bytes against the 2.0.3
// document type or the 3.0 schema. The schemas are not part of the
// checkout: they are looked for in the folder that STELVAR_IOF_DIR names,
// else beside the checkout, and every test that needs them skips with the
// reason where they are absent.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/reports/OutputTools.h"
#include "tests/support/TempFolder.h"

namespace iofxml {

// The folder that holds the schema files, ending in '/'.
inline std::string SchemaDir() {
  if (const char* chosen = std::getenv("STELVAR_IOF_DIR"); chosen && *chosen) {
    std::string dir = chosen;
    if (dir.back() != '/') dir += '/';
    return dir;
  }
  return STELVAR_IOF_DEFAULT_DIR;
}

inline std::string Iof3Schema() { return SchemaDir() + "IOF-3.0.xsd"; }
inline std::string Iof2DocumentType() { return SchemaDir() + "IOFdata-2.0.3.dtd"; }

// The xmllint arguments that validate against the chosen version.
inline std::string LintArguments(bool AVersion3) {
  return AVersion3 ? "--noout --schema '" + Iof3Schema() + "'" : "--noout --dtdvalid '" + Iof2DocumentType() + "'";
}

// Empty when both the tool and the schemas are here, else why not.
inline std::string WhyNoValidation() {
  if (!rpttest::HaveTool("xmllint")) return "xmllint is not installed (scripts/install-deps)";
  if (!std::filesystem::exists(Iof3Schema()) || !std::filesystem::exists(Iof2DocumentType()))
    return "the IOF schemas are not in " + SchemaDir() + " (set STELVAR_IOF_DIR to the folder that holds them)";
  return {};
}

inline rpttest::TToolResult ValidateFile(const std::string& AFile, bool AVersion3) {
  return rpttest::RunTool("xmllint " + LintArguments(AVersion3) + " '" + AFile + "'");
}

inline rpttest::TToolResult ValidateDocument(const std::string& ADocument, bool AVersion3) {
  TTempFolder folder;
  const std::string file = folder.File("doc.xml");
  WriteTestFile(file, ADocument);
  return ValidateFile(file, AVersion3);
}

// Expects ADocument valid; marks the test skipped, with the reason, where
// no validation can run here.
inline void ExpectValidDocument(const std::string& ADocument, bool AVersion3) {
  if (const std::string why = WhyNoValidation(); !why.empty()) GTEST_SKIP() << why;
  const rpttest::TToolResult result = ValidateDocument(ADocument, AVersion3);
  EXPECT_EQ(result.Exit, 0) << result.Output << "\n" << ADocument;
}

}  // namespace iofxml

// Leaves the calling test, skipped with the reason, where the schemas or
// xmllint are missing.
#define STELVAR_SKIP_WITHOUT_IOF_SCHEMAS()                                              \
  do {                                                                                  \
    if (const std::string why_ = iofxml::WhyNoValidation(); !why_.empty()) GTEST_SKIP() << why_; \
  } while (0)
