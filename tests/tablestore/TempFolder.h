// A fresh folder under the system's temporary folder for one test, removed
// with everything in it when the test ends. Path() ends with "/".
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

class TTempFolder {
public:
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "stelvar-ts-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) FPath = pattern + "/";
  }
  ~TTempFolder() {
    std::error_code ignored;
    if (!FPath.empty()) std::filesystem::remove_all(FPath, ignored);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  const std::string& Path() const { return FPath; }
  std::string File(const std::string& Name) const { return FPath + Name; }

private:
  std::string FPath;
};
