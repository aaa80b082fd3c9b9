// Reference sets that are, or hold, FIFOs and devices (Linux's special files): refused without
// waiting on them or reading them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "reference_set.h"
#include "split_fixtures.h"

namespace varnick {
namespace {

using testing::TempDir;

const std::vector<std::string> kNames = {"136021.102", "136021.107", "136021.208"};

/// Opens the set at `path` as ReferenceSet::open does, but fails the test instead of hanging
/// when opening waits on one of `fifos` for a writer: that writer is then made, to free it.
bool openWithin(ReferenceSet* reference, const std::string& path, std::string* err,
                const std::vector<std::string>& fifos) {
  auto opened = std::async(std::launch::async, [&] { return reference->open(path, kNames, err); });
  if (opened.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
    ADD_FAILURE() << "opening " << path << " waits on a FIFO";
    for (const std::string& fifo : fifos) {
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
  }
  return opened.get();
}

// A FIFO and a device, as a set and as a file of one: neither waited on nor read.
TEST(ReferenceSetSpecialFilesTest, RefusesFifosAndDevices) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo.zip").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "fifos");
  ASSERT_EQ(::mkfifo((dir / "fifos/136021.107").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "devices");
  std::filesystem::create_symlink("/dev/zero", dir / "devices/136021.208");
  std::filesystem::create_symlink("/dev/zero", dir / "zero.zip");
  struct Case {
    const char* set;
    std::string error;
  };
  const Case cases[] = {
      {"fifo.zip", "not a regular file"},
      {"fifos", "136021.107: not a regular file"},
      {"zero.zip", "not a regular file"},
      {"devices", "136021.208: not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    ReferenceSet reference;
    std::string err;
    EXPECT_FALSE(openWithin(&reference, dir / c.set, &err, {dir / "fifo.zip", dir / "fifos/136021.107"}));
    EXPECT_EQ(err, "cannot read the reference set " + dir / c.set + ": " + c.error);
    EXPECT_EQ(reference.find("136021.102"), nullptr);
  }
}

}  // namespace
}  // namespace varnick
