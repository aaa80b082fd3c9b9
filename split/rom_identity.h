// What identifies a ROM file to an emulator: its size, CRC32 and SHA-1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

/// Reads the regular file at `path` and puts the identity of its bytes, named `name`, in
/// *identity. Returns false and says why in *err.
bool readRomIdentity(const std::string& path, const std::string& name, RomIdentity* identity,
                     std::string* err);

}  // namespace varnick
