// A fresh folder for one test under the system's temporary folder (or under
// a folder the test names), removed with everything in it when the object
// goes. Removal first gives the owner back every right a test took away, so
// a permission test that fails half-way leaves nothing behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TTempFolder {
public:
  // Throws std::system_error when no folder can be made: a test must never
  // fall back to writing its files into the current folder.
  TTempFolder();
  explicit TTempFolder(const std::string& AParent);
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  // The folder, ending with "/".
  const std::string& Path() const { return FPath; }
  // A name inside the folder (plain names; the OS and model forms agree).
  std::string File(const std::string& Name) const { return FPath + Name; }
  // Lets every user enter and read the folder, for tests whose child
  // process gives up root's rights.
  void OpenToOtherUsers() const;

private:
  std::string FPath;
};

// The whole content of a file; empty when it cannot be read.
std::string ReadTestFile(const std::string& FileName);
// Replaces the file's content, creating the folders above it first; throws
// std::system_error when the file cannot be written.
void WriteTestFile(const std::string& FileName, const std::string& Bytes);
// The same for the byte images of table files, which tests damage a byte
// at a time.
std::vector<std::uint8_t> ReadTestBytes(const std::string& FileName);
void WriteTestBytes(const std::string& FileName, const std::vector<std::uint8_t>& Bytes);
