// Hostile paths and files: each load must end in a clear loader message, never a crash or a
// hang, and every failure must leave the library able to load the next good file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarnel.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kImageSize = 0x200000;
constexpr std::size_t kMessageMax = 127;
constexpr char kOpenError[] = "SSLex0101e: Error opening file, ";

// Two S1 records (0x1000: 01 02 03 04, 0x1004: AA BB) and an end record.
constexpr char kGoodFile[] =
    "S107100001020304DE\n"
    "S1051004AABB81\n"
    "S9030000FC\n";

/// Helper for tests: writes `bytes` to `path` as they stand.
void writeBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

/// Returns the loader message for `path`, or a failure when the load has not returned after
/// ten seconds; a FIFO behind `path` is then opened for writing so the load can end.
std::string loadWithin10s(const std::string& path) {
  auto pending = std::async(std::launch::async, [&path] { return std::string(ParseMotorolaFile(path.c_str())); });
  if (pending.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
    ADD_FAILURE() << "load of " << path << " still blocked after 10 s";
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
  }
  return pending.get();
}

class HostileInput : public ::testing::Test {
 protected:
  void SetUp() override {
    good_ = dir_ / "good.s19";
    writeBytes(good_, kGoodFile);
  }

  /// Loads the good file and checks the answer and every byte of the image.
  void expectGoodLoadStillWorks() {
    ASSERT_STREQ(ParseMotorolaFile(good_.c_str()), "OK");
    expectGoodImage();
  }

  /// Checks that the image holds the good file's bytes and 0xFF everywhere else.
  static void expectGoodImage() {
    std::vector<unsigned char> expected(kImageSize, 0xFF);
    const unsigned char bytes[] = {0x01, 0x02, 0x03, 0x04, 0xAA, 0xBB};
    std::memcpy(expected.data() + 0x1000, bytes, sizeof bytes);
    const unsigned char* image = ReadDataArray(0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(std::memcmp(image, expected.data(), kImageSize), 0) << "image after the good load";
  }

  /// Checks that `message` refuses to open `path`, with a number for the system's error; a path
  /// too long for the message is shortened in its middle ("…").
  static void expectOpenError(const std::string& message, const std::string& path) {
    const std::string start = kOpenError;
    ASSERT_EQ(message.substr(0, start.size()), start) << message;
    ASSERT_LE(message.size(), kMessageMax);
    const std::size_t comma = message.rfind(", ");
    ASSERT_TRUE(comma != std::string::npos && comma >= start.size()) << message;
    const std::string number = message.substr(comma + 2);
    ASSERT_FALSE(number.empty()) << message;
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << message;
    const std::string shown = message.substr(start.size(), comma - start.size());
    if (shown == path) return;
    const std::size_t dots = shown.find("\xE2\x80\xA6");
    ASSERT_NE(dots, std::string::npos) << message;
    EXPECT_EQ(path.substr(0, dots), shown.substr(0, dots)) << message;
    const std::string tail = shown.substr(dots + 3);
    EXPECT_EQ(path.substr(path.size() - tail.size()), tail) << message;
  }

  test_support::TempDir temp_;
  const fs::path dir_ = temp_.path();
  fs::path good_;
};

// Paths that name something that is not a regular file, or nothing at all.
struct RefusedPath {
  const char* name;
  std::function<std::string(const fs::path& dir)> make;  // returns the path to load
};

void PrintTo(const RefusedPath& path, std::ostream* os) { *os << path.name; }

class RefusedPaths : public HostileInput, public ::testing::WithParamInterface<RefusedPath> {};

TEST_P(RefusedPaths, AnswerTheOpenErrorAndLeaveTheLibraryUsable) {
  const std::string path = GetParam().make(dir_);
  expectOpenError(loadWithin10s(path), path);
  expectGoodLoadStillWorks();
}

const RefusedPath kRefusedPaths[] = {
    {"Directory", [](const fs::path& dir) { return dir.string(); }},
    {"FifoNobodyWrites",
     [](const fs::path& dir) {
       const auto fifo = dir / "pipe.s19";
       EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
       return fifo.string();
     }},
    {"DevNull", [](const fs::path&) { return std::string("/dev/null"); }},
    {"DevZero", [](const fs::path&) { return std::string("/dev/zero"); }},
    {"SymlinkToDevZero",
     [](const fs::path& dir) {
       fs::create_symlink("/dev/zero", dir / "zero.s19");
       return (dir / "zero.s19").string();
     }},
    {"EmptyPath", [](const fs::path&) { return std::string(); }},
    {"Missing", [](const fs::path& dir) { return (dir / "missing.s19").string(); }},
    {"NameLongerThanTheSystemAllows",
     [](const fs::path& dir) { return (dir / (std::string(300, 'n') + ".s19")).string(); }},
    {"PathLongerThanTheSystemAllows",
     [](const fs::path& dir) {
       std::string path = dir.string();
       while (path.size() < 5000) path += "/" + std::string(200, 'd');
       return path + "/file.s19";
     }},
    {"MissingWithNonAsciiBytes",
     [](const fs::path& dir) { return (dir / "f\xC3\xBCr-\xE9\xFF.s19").string(); }},
    {"SymlinkLoop",
     [](const fs::path& dir) {
       fs::create_symlink(dir / "loop.s19", dir / "loop.s19");
       return (dir / "loop.s19").string();
     }},
};

INSTANTIATE_TEST_SUITE_P(Hostile, RefusedPaths, ::testing::ValuesIn(kRefusedPaths),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostileInput, FileDeletedBeforeTheLoadAnswersNoSuchFile) {
  const auto path = dir_ / "vanished.s19";
  writeBytes(path, kGoodFile);
  fs::remove(path);
  EXPECT_EQ(loadWithin10s(path), std::string(kOpenError) + path.string() + ", 2");
  expectGoodLoadStillWorks();
}

TEST_F(HostileInput, FileTruncatedToNothingAnswersInvalidLength) {
  const auto path = dir_ / "emptied.s19";
  writeBytes(path, kGoodFile);
  fs::resize_file(path, 0);
  EXPECT_EQ(loadWithin10s(path), "SSLex0102e: Invalid file length or read error, " + path.string() + ", 0");
  expectGoodLoadStillWorks();
}

TEST_F(HostileInput, FileCutInsideARecordNeverAnswersOk) {
  const std::string text = kGoodFile;
  const auto lastLine = text.find("S1051004");
  // Cut in the marker, the count, the address, the data, the checksum, and before its line feed.
  for (std::size_t cut : {1, 3, 7, 9, 12, 14}) {
    const auto path = dir_ / "cut.s19";
    writeBytes(path, text.substr(0, lastLine + cut));
    const std::string message = loadWithin10s(path);
    if (cut == 14) {  // the whole record is there; only its line feed is missing
      EXPECT_EQ(message, "OK");
    } else {
      EXPECT_NE(message, "OK") << "cut after " << cut << " characters of the last record";
      EXPECT_FALSE(message.empty());
    }
    expectGoodLoadStillWorks();
  }
}

TEST_F(HostileInput, OnlyLineFeedsLoadAsBlankLines) {
  const auto path = dir_ / "blank.s19";
  writeBytes(path, std::string(200000, '\n'));
  EXPECT_EQ(loadWithin10s(path), "OK");
  const unsigned char* image = ReadDataArray(0);
  EXPECT_EQ(std::count(image, image + kImageSize, 0xFF), static_cast<std::ptrdiff_t>(kImageSize));
  expectGoodLoadStillWorks();
}

TEST_F(HostileInput, RandomBytesEndInAShortMessage) {
  std::string junk(1 << 16, '\0');
  std::uint32_t state = 12345;
  for (auto& c : junk) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  const auto path = dir_ / "junk.s19";
  writeBytes(path, junk);
  const std::string message = loadWithin10s(path);
  EXPECT_FALSE(message.empty());
  EXPECT_NE(message, "OK");
  EXPECT_LE(message.size(), kMessageMax);
  expectGoodLoadStillWorks();
}

TEST_F(HostileInput, NonAsciiPathLoads) {
  const auto path = dir_ / "f\xC3\xBCr-\xE9\xFF.s19";
  writeBytes(path, kGoodFile);
  EXPECT_EQ(loadWithin10s(path), "OK");
  expectGoodImage();
}

TEST_F(HostileInput, LongButValidPathLoads) {
  auto deep = dir_;
  while (deep.string().size() < 1500) deep /= std::string(120, 'd');
  fs::create_directories(deep);
  const auto path = deep / "file.s19";
  writeBytes(path, kGoodFile);
  EXPECT_EQ(loadWithin10s(path), "OK");
  expectGoodImage();
}

}  // namespace
