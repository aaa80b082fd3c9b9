#include "rom_identity.h"

#include <gcrypt.h>
#include <zlib.h>

#include <cstdio>

namespace varnick {

namespace {

/// Returns the CRC32 of `bytes`; zlib takes at most UINT_MAX bytes a call.
std::uint32_t crc32Of(std::string_view bytes) {
  // A null buffer makes zlib return the starting value for a new checksum. Empty input skips the
  // loop and keeps it, giving 00000000.
  uLong crc = ::crc32(0L, Z_NULL, 0);
  const auto* data = reinterpret_cast<const Bytef*>(bytes.data());
  for (std::size_t left = bytes.size(); left > 0;) {
    const uInt chunk = left > 0x40000000u ? 0x40000000u : static_cast<uInt>(left);
    // Passing the running value back in makes the chunks count as one stream, so the split at 1
    // GiB does not change the result.
    crc = ::crc32(crc, data, chunk);
    data += chunk;
    left -= chunk;
  }
  return static_cast<std::uint32_t>(crc);
}

/// Makes libgcrypt ready for use, once for the process: it is to be told that its set-up is
/// done before anything else is asked of it. A ROM file's hash is no secret, so none of its
/// memory needs to be kept from swapping (secure memory).
void readyGcrypt() {
  static const bool ready = [] {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)ready;
}

std::string sha1Of(std::string_view bytes) {
  readyGcrypt();
  unsigned char digest[20];  // SHA-1's 160 bits
  gcry_md_hash_buffer(GCRY_MD_SHA1, digest, bytes.data(), bytes.size());
  std::string text;
  for (std::uint8_t byte : digest) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

/// Returns `text` fit for an XML attribute value.
std::string attribute(const std::string& text) {
  std::string escaped;
  // Working one source character at a time keeps the "&" of an added entity from being escaped
  // again.
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

}  // namespace

RomIdentity romIdentity(const std::string& name, std::string_view bytes) {
  return {name, bytes.size(), crc32Of(bytes), sha1Of(bytes)};
}

RomComparison compareWithReference(std::string_view written, const std::string* reference) {
  RomComparison comparison = compareRom(written, reference);
  if (reference) comparison.referenceCrc32 = crc32Of(*reference);
  return comparison;
}

std::string romDescription(const RomIdentity& identity) {
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(identity.crc32));
  return "<rom name=\"" + attribute(identity.name) + "\" size=\"" + std::to_string(identity.size) +
         "\" crc=\"" + crc + "\" sha1=\"" + identity.sha1 + "\"/>";
}

std::optional<std::string> romFileTooLarge(std::uint64_t size) {
  if (size <= kMaxRomFileSize) return std::nullopt;
  return std::to_string(size) + " bytes, too large for a ROM file (at most " + std::to_string(kMaxRomFileSize) + ")";
}

ReadStatus readRomFile(const std::string& path, std::string* bytes, std::string* err) {
  return readWholeFile(path, bytes, err, romFileTooLarge);
}

}  // namespace varnick
