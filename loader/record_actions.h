// The meaning of each record line: checksums verified, data bytes stored in the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "quarnel.h"
#include "record_lane.h"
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
/// not fit its digits, or a line that does not fit the grammar. After each line the common
/// data lines that follow are read by the fast lane (record_lane.h), while it finds no fault.
class AYaccClass : public SSYacc {
 public:
  /// Parses with `lex` and `table`; data records are stored into `image`, of kImageSize bytes.
  AYaccClass(SSLex& lex, const SSYaccTable& table, unsigned char* image);

  /// Returns the upper 16 bits that Intel HEX extended linear address records set.
  std::uint32_t upperLinearAddress() const { return upperLinearAddress_; }

  /// Returns the productions whose reduction does nothing, in ascending order: every production
  /// below `productionCount` (the parser table's) that the action table does not name. The
  /// parser may pass over runs of them.
  static std::vector<std::int32_t> productionsWithoutAction(std::int32_t productionCount);

 protected:
  SSYaccStackElement* reduce(std::int32_t production, std::int32_t size) override;
  bool shortcut(const SSLexLexeme& lookahead) override;

 private:
  using Action = void (AYaccClass::*)();
  /// A production of the record grammar and what its reduction does.
  struct Rule {
    std::int32_t production;
    Action action;
  };
  /// The record actions, one per line kind that means something; every other production has none.
  static const Rule kRules[];

  void headerRecord();
  void dataRecord();
  void longDataRecord();
  void intelRecord();
  [[noreturn]] void parseError();

  void sRecord(std::uint32_t addressBytes, bool store, const char* failure);
  std::string_view field(std::int32_t index);

  // Where data bytes go, for the record actions and the lane alike.
  void storeSRecordData(std::uint32_t address, const unsigned char* bytes, std::uint32_t count);
  static bool longDataIgnored(std::uint32_t address);
  void storeIntelData(std::uint32_t address, const unsigned char* bytes, std::uint32_t count);

  unsigned char* const image_;
  std::vector<Action> actionOf_;  ///< [production] its action, or null
  std::uint32_t upperLinearAddress_ = 0;
  bool vector_ = false;  ///< data decoded 16 bytes per step with SSE2
  SSVectorPath path_ = SSVectorPath::Portable;  ///< the lane's vector code
  unsigned char bytes_[quarnel::kDataLineBytes];  ///< a line's bytes, decoded
};
