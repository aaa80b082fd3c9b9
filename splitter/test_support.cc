/*
 * Builds the inputs and the failing disks that tests run against: S-record text, records with a
 * damaged checksum, recognisable byte patterns, and a small tmpfs that can be filled up or turned
 * read-only. File errors are reported through gtest, while a failed mount is only recorded, so the
 * caller has to check for it before using the disk.
 */
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "records.h"

namespace varnick::testing {

SmallDisk::SmallDisk(int kilobytes) {
  const std::string options = "size=" + std::to_string(kilobytes) + "k";
  mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
  if (!mounted_) reason_ = std::string("cannot mount a small tmpfs: ") + std::strerror(errno);
}

SmallDisk::~SmallDisk() {
  // Runs before the member dir_ is destroyed, so the mount is already detached when TempDir goes
  // on to its directory. MNT_DETACH works even while a file on the disk is still open.
  if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

bool SmallDisk::makeReadOnly() const {
  return ::mount(nullptr, dir_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

void SmallDisk::fill() const {
  std::FILE* filler = std::fopen((dir_.path() / "filler").c_str(), "wb");
  ASSERT_NE(filler, nullptr);
  std::vector<char> block(4096, 0x55);
  while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() && std::fflush(filler) == 0) {
  }
  std::fclose(filler);
  // Bytes short of one block may be left; take them one at a time.
  filler = std::fopen((dir_.path() / "filler").c_str(), "ab");
  ASSERT_NE(filler, nullptr);
  // Without a buffer each fputc reaches the disk at once, so EOF comes at the first byte that does
  // not fit.
  std::setvbuf(filler, nullptr, _IONBF, 0);
  while (std::fputc(0x55, filler) != EOF) {
  }
  std::fclose(filler);
}

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::string s1Record(std::uint16_t address, const std::vector<std::uint8_t>& data) {
  return test_support::sRecord('1', address, data);
}

std::string withWrongChecksum(std::string record) {
  const std::size_t at = record.size() - 3;  // the two checksum digits before the line feed
  // The mask keeps the sum at two digits: FF becomes 00.
  const unsigned sum = (std::stoul(record.substr(at, 2), nullptr, 16) + 1) & 0xFF;
  char text[3];
  std::snprintf(text, sizeof text, "%02X", sum);
  record.replace(at, 2, text);
  return record;
}

std::string sRecordSource(const std::map<std::uint16_t, std::vector<std::uint8_t>>& blocks) {
  std::string source;
  for (const auto& [start, bytes] : blocks) {
    // A block of 70 bytes at 0x4000 gives records at 0x4000 and 0x4020 with 32 bytes each and one
    // at 0x4040 with 6; an empty block gives none.
    for (std::size_t offset = 0; offset < bytes.size(); offset += 32) {
      const std::size_t length = std::min<std::size_t>(32, bytes.size() - offset);
      test_support::appendSRecord(source, '1', static_cast<std::uint32_t>(start + offset),
                                  std::span(bytes).subspan(offset, length));
    }
  }
  test_support::appendSRecord(source, '9', 0, {});
  return source;
}

std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  // i * 7 alone repeats every 256 bytes; i / 256 shifts each such block by one, so with seed 0
  // byte 0 is 0 and byte 256 is 1.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 256);
  return bytes;
}

}  // namespace varnick::testing
