// A fresh folder per test, removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

class RtlTempDir : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "stelvar-rtl-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    FDir = pattern + "/";
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::permissions(FDir, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(FDir, ignored);
  }

  // Path of a name inside the folder (ASCII names; the OS and model forms agree).
  std::string Path(const std::string& name) const { return FDir + name; }

  static std::string ReadBytes(const std::string& osPath) {
    std::ifstream in(osPath, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  static void WriteBytes(const std::string& osPath, const std::string& bytes) {
    std::ofstream(osPath, std::ios::binary) << bytes;
  }

  std::string FDir;
};
