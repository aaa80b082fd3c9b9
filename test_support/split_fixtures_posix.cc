// The helpers of split_fixtures.h that only Linux has: small disks, special files, processes.
#include "split_fixtures.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "records.h"

namespace varnick::testing {

// Mounting normally needs privileges, so a refusal is not a test failure here: it is kept in
// mounted_ and reason_ for the test to act on.
SmallDisk::SmallDisk(int kilobytes) {
  const std::string options = "size=" + std::to_string(kilobytes) + "k";
  mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
  if (!mounted_) reason_ = std::string("cannot mount a small tmpfs: ") + std::strerror(errno);
}

// This body runs before dir_ is destroyed, so the directory is no longer a mount point by then.
// MNT_DETACH lets the unmount go ahead even while a file on the disk is still open.
SmallDisk::~SmallDisk() {
  if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

bool SmallDisk::makeReadOnly() const {
  // A remount changes the flags of the existing mount, so source and type are not needed.
  return ::mount(nullptr, dir_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

void SmallDisk::fill() const {
  std::FILE* filler = std::fopen((dir_.path() / "filler").c_str(), "wb");
  ASSERT_NE(filler, nullptr);
  std::vector<char> block(4096, 0x55);
  // The flush after each block forces it out to the file system; without it stdio could accept
  // bytes that the disk has no room for. The loop ends at the first write or flush that fails.
  while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
  }
  std::fclose(filler);
  // Bytes short of one block may be left; take them one at a time.
  filler = std::fopen((dir_.path() / "filler").c_str(), "ab");
  ASSERT_NE(filler, nullptr);
  // Without buffering each fputc reaches the file system at once, so EOF comes with the first byte
  // that does not fit. The mode has to be set before anything is written to the stream.
  std::setvbuf(filler, nullptr, _IONBF, 0);
  while (std::fputc(0x55, filler) != EOF) {
  }
  std::fclose(filler);
}

pid_t startProcess(const std::vector<std::string>& words, const Sink& out, const Sink& err,
                   char* const* environment) {
  // The spawn call wants writable char pointers, so argv points into copies that live until this
  // function returns.
  std::vector<std::string> copies = words;
  std::vector<char*> argv;
  for (std::string& word : copies) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int target = 1;
  // The actions run in the child in this order, output first. A sink for errors with fd 1
  // therefore copies the output already redirected, which is how startProgram gets both into one
  // file with a shared write position.
  for (const Sink* sink : {&out, &err}) {
    if (sink->fd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, sink->fd, target);
    } else {
      posix_spawn_file_actions_addopen(&actions, target, sink->path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    ++target;
  }
  pid_t pid = -1;
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(error, 0) << "cannot start " << words[0] << ": " << std::strerror(error);
  // The caller gets -1 on failure, which waitForProgram accepts and answers with -1.
  return error == 0 ? pid : -1;
}

pid_t startProgram(const std::vector<std::string>& argv, const std::string& output) {
  // Errors go where the output went, into the same open file.
  return startProcess(argv, {output}, {"", 1});
}

const char* specialFileName(SpecialFile kind) {
  switch (kind) {
    case SpecialFile::Fifo: return "FIFO";
    case SpecialFile::CharDevice: return "character device";
    case SpecialFile::EndlessDevice: return "endless device";
    case SpecialFile::Socket: return "socket";
    case SpecialFile::Directory: return "directory";
    case SpecialFile::DanglingLink: return "dangling link";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return "?";
}

// Every kind is made under the name `path` itself, except that devices appear there as symbolic
// links.
void makeSpecialFile(SpecialFile kind, const std::string& path, const std::filesystem::path& store) {
  switch (kind) {
    case SpecialFile::Fifo:
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << std::strerror(errno);
      return;
    case SpecialFile::CharDevice:
    case SpecialFile::EndlessDevice: {
      const bool endless = kind == SpecialFile::EndlessDevice;
      // The null and zero devices are 1:3 and 1:5; a node of our own keeps the system's own
      // nodes out of reach, when the test may make one.
      const std::string own = (store / (endless ? "zero" : "null")).string();
      // Making a device node normally needs privileges; when it fails, the link below leads to the
      // system's node instead.
      const bool made = ::mknod(own.c_str(), S_IFCHR | 0666, makedev(1, endless ? 5 : 3)) == 0;
      std::filesystem::create_symlink(made ? own : (endless ? "/dev/zero" : "/dev/null"), path);
      return;
    }
    case SpecialFile::Socket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      // The comparison is strict because the terminating zero must fit in sun_path as well.
      ASSERT_LT(path.size(), sizeof address.sun_path);
      std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      ASSERT_GE(fd, 0);
      // Binding is what creates the socket file, and the file stays after the descriptor is
      // closed.
      EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
      ::close(fd);
      return;
    }
    case SpecialFile::Directory:
      std::filesystem::create_directory(path);
      return;
    case SpecialFile::DanglingLink:
      // A symbolic link can be made without its target existing.
      std::filesystem::create_symlink(store / "missing", path);
      return;
  }
}

// Builds the text from file metadata alone. Contents and times are not part of it, so a rewrite in
// place that keeps the size gives the same text.
std::string fileIdentity(const std::string& path) {
  std::ostringstream text;
  auto describe = [&](const struct stat& status) {
    text << std::oct << (status.st_mode & S_IFMT) << std::dec << " inode " << status.st_ino << " device "
         << major(status.st_rdev) << ":" << minor(status.st_rdev);
    // For a character device the text rests on type, inode and device number only.
    if (!S_ISCHR(status.st_mode)) text << " size " << status.st_size << " links " << status.st_nlink;
  };
  struct stat status {};
  // lstat describes the link itself and does not follow it, so a dangling link is still reported
  // as present.
  if (::lstat(path.c_str(), &status) != 0) return "nothing";
  describe(status);
  if (S_ISLNK(status.st_mode)) {
    std::error_code ec;
    text << " -> " << std::filesystem::read_symlink(path, ec).string() << ": ";
    // stat follows the link and overwrites `status`, which is why the link was described first.
    if (::stat(path.c_str(), &status) == 0) {
      describe(status);
    } else {
      text << "nothing";
    }
  }
  return text.str();
}

// Runs the action on a second thread while this one waits with a time limit. An exception that
// leaves the action ends the program, because nothing on that thread catches it.
void runWithin(std::chrono::seconds limit, const std::function<void()>& action) {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread worker([&] {
    action();
    // Setting the flag under the lock keeps the notice from falling between the waiter's check and
    // its sleep.
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    finished.notify_one();
  });
  std::unique_lock<std::mutex> lock(mutex);
  // The predicate also covers an action that finishes before the wait begins.
  if (!finished.wait_for(lock, limit, [&] { return done; })) {
    std::cerr << "still running after " << limit.count() << " s: the call under test blocks" << std::endl;
    // Returning is no option here: the worker still uses these locals, and destroying a thread
    // that was not joined ends the program anyway. _Exit leaves at once without running
    // destructors.
    std::_Exit(1);
  }
  lock.unlock();
  // The join makes sure the worker is done with the locals before they go out of scope.
  worker.join();
}

}  // namespace varnick::testing
