// The meaning of each record line: checksums verified, data bytes stored in the image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quarnel.h"
#include "yacc.h"

namespace quarnel {

inline constexpr std::size_t kImageSize = QUARNEL_IMAGE_SIZE;

/// Failure texts that end a load.
inline constexpr const char* kBadHeaderChecksum = QUARNEL_BAD_HEADER_CHECKSUM;
inline constexpr const char* kBadDataChecksum = QUARNEL_BAD_DATA_CHECKSUM;
inline constexpr const char* kBad32BitDataChecksum = QUARNEL_BAD_32BIT_DATA_CHECKSUM;
inline constexpr const char* kParseError = QUARNEL_PARSE_ERROR;

/// Thrown by a record action to end the load: its fixed failure text, and how many beeps the
/// load sounds for it.
struct LoadFailure {
  const char* text;
  unsigned beeps;
};

}  // namespace quarnel

/// The record grammar's parser: each line's reduction applies the record to the image.
/// Throws quarnel::LoadFailure from parse() for a wrong checksum, a record whose count does
/// not fit its digits, or a line that does not fit the grammar.
class AYaccClass : public SSYacc {
 public:
  /// Parses with `lex` and `table`; data records are stored into `image`, of kImageSize bytes.
  AYaccClass(SSLex& lex, const SSYaccTable& table, unsigned char* image);

  /// Returns the upper 16 bits that Intel HEX extended linear address records set.
  std::uint32_t upperLinearAddress() const { return upperLinearAddress_; }

 protected:
  SSYaccStackElement* reduce(std::int32_t production, std::int32_t size) override;

 private:
  void sRecord(std::uint32_t addressBytes, bool store, const char* failure);
  void intelRecord();
  std::string_view field(std::int32_t index);

  unsigned char* const image_;
  std::uint32_t upperLinearAddress_ = 0;
  bool vector_ = false;  ///< data decoded 16 bytes per step with SSE2
};
