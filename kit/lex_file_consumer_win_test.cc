// The file reader's Windows side: only regular files are read; device names, directories and
// missing files fail with the system's error number.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "lex_file_consumer.h"
#include "win_system.h"

namespace {

// Gives the complete expected message, so a test compares the path and the error number together,
// not just a prefix.
std::string opening(const std::string& path, unsigned long number) {
  return "SSLex0101e: Error opening file, " + path + ", " + std::to_string(number);
}

// Gives each test a directory of its own. SetUp turns throwing off first, so a refused file leaves
// its message in error() for the test to compare.
class FileReaderWin : public testing::Test {
 protected:
  void SetUp() override {
    SSExceptionInfo::instance().setThrow(false);
    // The process id separates runs at the same time; the tick count separates later runs that get
    // the same id.
    dir_ = std::filesystem::temp_directory_path() / ("sskit-win-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(::GetTickCount64()));
    std::filesystem::create_directories(dir_);
  }
  // The "\\?\" form reaches files deeper than the old limit of 260 characters; what cannot be
  // removed stays in the test's temporary wine prefix.
  void TearDown() override {
    // Passing an error_code makes remove_all report failure instead of throwing, so cleanup cannot
    // fail a test.
    std::error_code ignored;
    std::filesystem::remove_all(L"\\\\?\\" + dir_.wstring(), ignored);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

TEST_F(FileReaderWin, DeviceNamesAreNeverOpened) {
  // The names are given inside an ordinary directory, in lower case and with extensions, since
  // Windows can still take such forms for devices.
  for (const std::string name : {"NUL", "nul.s19", "COM1", "CON", "LPT1.hex"}) {
    const SSLexFileConsumer reader(path(name).c_str());
    EXPECT_EQ(reader.error().text(), opening(path(name), ERROR_INVALID_PARAMETER)) << name;
    EXPECT_EQ(reader.text(), "");
  }
}

TEST_F(FileReaderWin, DirectoryIsRefused) {
  const SSLexFileConsumer reader(dir_.string().c_str());
  // The reader's attribute test gives this number; CreateFileW on a directory would report access
  // denied instead.
  EXPECT_EQ(reader.error().text(), opening(dir_.string(), sswin::kErrorDirectoryNotSupported));
}

// Attributes cannot be read for either path, so the reader goes on to CreateFileW and reports its
// error: a missing file and a missing folder give different numbers.
TEST_F(FileReaderWin, MissingFileGivesTheSystemsNumber) {
  const SSLexFileConsumer reader(path("missing.s19").c_str());
  EXPECT_EQ(reader.error().text(), opening(path("missing.s19"), ERROR_FILE_NOT_FOUND));
  const SSLexFileConsumer inMissingFolder(path("none\\missing.s19").c_str());
  EXPECT_EQ(inMissingFolder.error().text(), opening(path("none\\missing.s19"), ERROR_PATH_NOT_FOUND));
}

TEST_F(FileReaderWin, ReadsBinaryWithSlashesOrBackslashes) {
  // Binary mode keeps the stream from changing line ends. The reader drops the \r and cuts at
  // 0x1A, leaving "S1\n".
  std::ofstream(dir_ / "a.s19", std::ios::binary) << "S1\r\n\x1A" "junk";
  for (const std::string& name : {path("a.s19"), dir_.generic_string() + "/a.s19"}) {
    const SSLexFileConsumer reader(name.c_str());
    EXPECT_FALSE(reader.error().failed()) << reader.error().text();
    EXPECT_EQ(reader.text(), "S1\n") << name;
  }
}

TEST_F(FileReaderWin, ReadsAPathLongerThanTheOldLimit) {
  // Each step adds 41 characters, a separator and 40 letters: a 60-character directory reaches 306
  // after six steps, while each component stays short.
  std::filesystem::path deep = dir_;
  while (deep.string().size() < 300) deep /= std::string(40, 'd');
  std::filesystem::create_directories(deep);
  std::ofstream(deep / "long.s19", std::ios::binary) << "S9\n";
  const SSLexFileConsumer reader((deep / "long.s19").string().c_str());
  EXPECT_FALSE(reader.error().failed()) << reader.error().text();
  EXPECT_EQ(reader.text(), "S9\n");
}

}  // namespace
