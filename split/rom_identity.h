// What identifies a ROM file to an emulator: its size, CRC32 and SHA-1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "atomic_file.h"
#include "rom_compare.h"

namespace varnick {

/// The identity of one ROM file's bytes.
struct RomIdentity {
  std::string name;
  std::uint64_t size = 0;
  std::uint32_t crc32 = 0;
  std::string sha1;  ///< 40 lower-case hex digits
};

/// Returns the identity of `bytes`, a ROM file named `name`.
RomIdentity romIdentity(const std::string& name, std::string_view bytes);

/// Returns the identity as the emulator lists its ROM files and as ROM managers' set lists hold
/// them: <rom name="136021.102" size="8192" crc="0123abcd" sha1="..."/>. It needs no load
/// address, which only the emulator's own ROM definition knows.
std::string romDescription(const RomIdentity& identity);

/// Returns how `written` compares with `reference` (nullptr: the set has no such file), as
/// compareRom does, with the CRC32 of the reference's file so a difference can be looked up.
RomComparison compareWithReference(std::string_view written, const std::string* reference);

/// Files larger than this are not ROM files of this board. None is read, so a huge file named as
/// one (in the target or in a reference set) costs neither time nor memory.
inline constexpr std::uint64_t kMaxRomFileSize = 64u << 20;

/// Returns why a file of `size` bytes is not read as a ROM file ("N bytes, too large for a ROM
/// file (at most M)"), or nothing when it may be one.
std::optional<std::string> romFileTooLarge(std::uint64_t size);

/// Reads the ROM file at `path` into *bytes as readWholeFile does, but a file larger than
/// kMaxRomFileSize is measured and refused (OtherError, saying so in *err), never read.
ReadStatus readRomFile(const std::string& path, std::string* bytes, std::string* err);

}  // namespace varnick
