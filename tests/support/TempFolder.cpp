#include "tests/support/TempFolder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string MakeFolder(const fs::path& AParent) {
  std::string pattern = (AParent / "stelvar-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "no temporary folder under " + AParent.string());
  return pattern + "/";
}

void GiveOwnerAllRights(const fs::path& APath) {
  std::error_code ignored;
  fs::permissions(APath, fs::perms::owner_all, fs::perm_options::add, ignored);
}

}  // namespace

TTempFolder::TTempFolder() : FPath(MakeFolder(fs::temp_directory_path())) {}

TTempFolder::TTempFolder(const std::string& AParent) : FPath(MakeFolder(AParent)) {}

TTempFolder::~TTempFolder() {
  // Folders are opened before their entries are listed, so a folder that a
  // test made unreadable is opened up on the way down.
  GiveOwnerAllRights(FPath);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(FPath, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code probe;
    if (!it->is_symlink(probe) && it->is_directory(probe)) GiveOwnerAllRights(it->path());
  }
  fs::remove_all(FPath, ec);
}

void TTempFolder::OpenToOtherUsers() const { ::chmod(FPath.c_str(), 0755); }

std::string ReadTestFile(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteTestFile(const std::string& FileName, const std::string& Bytes) {
  std::error_code ignored;
  fs::create_directories(fs::path(FileName).parent_path(), ignored);
  std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
  out << Bytes;
  out.close();
  // A fixture that was not written must stop the test here, not show up
  // later as a puzzling failure of the code under test.
  if (!out) throw std::system_error(errno, std::generic_category(), "cannot write " + FileName);
}

std::vector<std::uint8_t> ReadTestBytes(const std::string& FileName) {
  const std::string bytes = ReadTestFile(FileName);
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

void WriteTestBytes(const std::string& FileName, const std::vector<std::uint8_t>& Bytes) {
  WriteTestFile(FileName, std::string(Bytes.begin(), Bytes.end()));
}
