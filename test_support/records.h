// Helpers useful for tests and benchmarks: S-record and Intel HEX lines with correct checksums.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

/// Returns `bytes` as upper-case hexadecimal digit pairs.
std::string hex(std::span<const std::uint8_t> bytes);

/// Appends an S-record line of `type` ('0' to '9') to `out`, ending it with `lineEnd`: the
/// count, the address (two bytes for S0, S1, S5, S9; three for S2, S8; four for S3, S7), `data`
/// and the checksum.
void appendSRecord(std::string& out, char type, std::uint32_t address, std::span<const std::uint8_t> data,
                   std::string_view lineEnd = "\n");

/// Appends an Intel HEX line of record `type` to `out`, ending it with `lineEnd`.
void appendIntelRecord(std::string& out, std::uint8_t type, std::uint16_t address,
                       std::span<const std::uint8_t> data, std::string_view lineEnd = "\n");

/// Returns an S-record line of `type` with a correct checksum and a line feed.
std::string sRecord(char type, std::uint32_t address, const std::vector<std::uint8_t>& data);

/// Returns an Intel HEX line with a correct checksum and a line feed.
std::string intelRecord(std::uint8_t type, std::uint16_t address, const std::vector<std::uint8_t>& data);

}  // namespace test_support
