// quarnel-load's --image: the old image file stays whole when the new one cannot be written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "process.h"
#include "test_support.h"

namespace {

using quarnel::test::TempDir;

/// Runs quarnel-load on `input` with --image `out`, its files limited to `fileLimit` bytes.
/// Returns its exit status.
int runLoad(const std::string& input, const std::string& out, rlim_t fileLimit) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    const rlimit limit{fileLimit, fileLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::execl(QUARNEL_LOAD_PATH, "quarnel-load", input.c_str(), "--image", out.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return test_support::waitForProgram(child);
}

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(QuarnelLoadImage, FailedWriteLeavesTheOldFileWholeAndNoTemporary) {
  TempDir dir;
  const std::string input = dir.write("in.s19", quarnel::test::sRecord('1', 0, {1, 2, 3}));
  const std::string old(0x200000, '\xAB');
  const std::string out = dir.write("image.bin", old);

  EXPECT_EQ(runLoad(input, out, 0x100000), 1);  // room for half an image
  EXPECT_EQ(contents(out), old);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);  // in.s19, image.bin

  ASSERT_EQ(runLoad(input, out, RLIM_INFINITY), 0);
  const std::string image = contents(out);
  ASSERT_EQ(image.size(), 0x200000u);
  EXPECT_EQ(image.substr(0, 4), std::string("\x01\x02\x03\xFF", 4));
}

TEST(QuarnelLoadImage, LinkedImageFileIsReplacedThroughTheLink) {
  TempDir dir;
  const std::string input = dir.write("in.s19", quarnel::test::sRecord('1', 0, {7}));
  const std::string target = dir.write("image.bin", "old");
  const auto link = dir.path() / "link.bin";
  std::filesystem::create_symlink("image.bin", link);

  ASSERT_EQ(runLoad(input, link.string(), RLIM_INFINITY), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(contents(target).size(), 0x200000u);
  EXPECT_EQ(contents(target)[0], '\x07');
}

}  // namespace
