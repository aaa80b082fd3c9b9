// The compiled tables as byte images: what a build step writes for a library to carry (as
// resources of a Windows DLL, or as read-only data), and checked views that read a table in place.
//
// An image is a header and sections, every number a little-endian 32-bit word:
//   magic "SSTB", kind (1 lexer, 2 parser), version, image size, the table's counts,
//   then per section its offset and its length in bytes (each offset a multiple of 8),
// and the sections' arrays laid out as the table's own arrays are in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "exception.h"
#include "lex_table.h"
#include "yacc_table.h"

/// What a table image holds, as its header names it.
enum class SSTableKind : std::uint32_t { Lexer = 1, Parser = 2 };

/// The version of the image layout this runtime reads and writes.
inline constexpr std::uint32_t kSSTableImageVersion = 1;

/// Returns the image of a lexer table.
std::vector<std::uint8_t> ssLexTableImage(const SSLexTableData& table);
/// Returns the image of a parser table.
std::vector<std::uint8_t> ssYaccTableImage(const SSYaccTableData& table);

/// A lexer table read from its image without copying its arrays: data() points into `bytes`,
/// which must stay as long as the view. An image that is missing (empty), of another kind or
/// version, or whose sections do not fit it and its counts is recorded in error() as
/// "SSLex0103e: Invalid lexer table, resource NAME", and data() is then an empty table that an
/// SSLexTable refuses.
class SSLexTableImage {
 public:
  SSLexTableImage(std::span<const std::uint8_t> bytes, const char* name);

  bool valid() const { return !error_.failed(); }
  const SSLexTableData& data() const { return data_; }
  const SSErrorRecord& error() const { return error_; }

 private:
  bool read(std::span<const std::uint8_t> bytes);

  SSLexTableData data_{};
  std::vector<const char*> names_;
  std::vector<SSLexStateInfo> states_;
  SSErrorRecord error_;
};

/// A parser table read from its image like SSLexTableImage; a bad image is recorded as
/// "SSYacc0101e: Invalid parser table, resource NAME".
class SSYaccTableImage {
 public:
  SSYaccTableImage(std::span<const std::uint8_t> bytes, const char* name);

  bool valid() const { return !error_.failed(); }
  const SSYaccTableData& data() const { return data_; }
  const SSErrorRecord& error() const { return error_; }

 private:
  bool read(std::span<const std::uint8_t> bytes);

  SSYaccTableData data_{};
  SSErrorRecord error_;
};
