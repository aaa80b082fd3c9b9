// Hex pairs decoded along every vector path this processor has, against a plain reading.
#include "hex_pairs.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "lex_paths.h"

namespace {

// Spelled out without kSSHexNibble, so that a mistake in that table cannot slip into the
// expectations as well.
bool isHexDigit(int c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

/// Lengths around every step width and tail of the vector paths, and the longest record.
const std::size_t kCounts[] = {0, 1, 2, 7, 15, 16, 17, 31, 32, 33, 36, 37, 47, 48, 63, 64, 65, 100, 255, 260};

// The expected bytes come from std::stoi, two characters at a time, so they share no code with the
// decoders. The fixed seed gives the same digits on every run.
TEST(HexPairs, EveryPathDecodesAndSumsLikeAPlainReading) {
  std::mt19937 random(30);
  static constexpr char kDigits[] = "0123456789ABCDEFabcdef";
  for (const std::size_t count : kCounts) {
    for (int round = 0; round < 20; ++round) {
      // Non-digits on both sides: a path that read past its digits would fail.
      std::string text = "G:";
      std::vector<unsigned char> expected;
      std::uint32_t expectedSum = 0;
      // 22 is the 10 + 6 + 6 digits of kDigits, without its terminating zero.
      for (std::size_t k = 0; k < 2 * count; ++k) text += kDigits[random() % 22];
      text += "\nZ";
      for (std::size_t k = 0; k < count; ++k) {
        expected.push_back(static_cast<unsigned char>(std::stoi(text.substr(2 + 2 * k, 2), nullptr, 16)));
        expectedSum += expected.back();
      }
      for (const SSVectorPath path : ssVectorPaths()) {
        std::vector<unsigned char> out(count);
        // Starting from 7 rather than 0 tells a path that adds to `sum` from one that overwrites
        // it.
        std::uint32_t sum = 7;
        EXPECT_TRUE(SSDecodeHexPairs(reinterpret_cast<const unsigned char*>(text.data()) + 2, count, out.data(), sum, path))
            << ssVectorPathName(path) << " " << text;
        EXPECT_EQ(out, expected) << ssVectorPathName(path) << " " << text;
        EXPECT_EQ(sum, expectedSum + 7) << ssVectorPathName(path) << " " << text;
      }
    }
  }
}

// Places one bad character at each position in turn, so the tail steps are tested too: with 33
// bytes, AVX2 decodes bytes 0-31, then 1-32 again, and only that second step sees characters 64
// and 65. Count 0 has no position to spoil and checks nothing.
TEST(HexPairs, EveryOtherCharacterAnywhereIsRefused) {
  for (const std::size_t count : kCounts) {
    // Exactly as large as the digits, so that the sanitizer sees any read past them.
    std::vector<unsigned char> text(2 * count, 'a');
    std::vector<unsigned char> out(count);
    for (std::size_t at = 0; at < text.size(); ++at) {
      for (int c = 0; c < 256; ++c) {
        if (isHexDigit(c)) continue;
        text[at] = static_cast<unsigned char>(c);
        for (const SSVectorPath path : ssVectorPaths()) {
          std::uint32_t sum = 0;
          EXPECT_FALSE(SSDecodeHexPairs(text.data(), count, out.data(), sum, path))
              << ssVectorPathName(path) << " count " << count << " byte " << c << " at " << at;
        }
      }
      // Keeps a single bad character in the text; a leftover one would cause the refusal by itself
      // and hide a missed position.
      text[at] = 'a';
    }
  }
}

TEST(HexPairs, SinglePairsAndTheirRefusals) {
  for (int high = 0; high < 256; ++high) {
    for (int low = 0; low < 256; ++low) {
      const unsigned char pair[2] = {static_cast<unsigned char>(high), static_cast<unsigned char>(low)};
      // Both characters are checked before std::stoi runs, because it would take "1G" as 1 and
      // throw on "G1".
      const int expected = isHexDigit(high) && isHexDigit(low)
                               ? std::stoi(std::string{static_cast<char>(high), static_cast<char>(low)}, nullptr, 16)
                               : -1;
      ASSERT_EQ(SSHexPair(pair), expected) << high << " " << low;
    }
  }
}

TEST(VectorMode, OnlyThePathsTheProcessorHasCanBeChosen) {
  const SSVectorPath best = SSVectorMode::best();
  EXPECT_TRUE(SSVectorMode::setPath(SSVectorPath::Portable));
  EXPECT_FALSE(SSVectorMode::enabled());
  for (const SSVectorPath path : {SSVectorPath::Sse2, SSVectorPath::Avx2}) {
    const SSVectorPath before = SSVectorMode::path();
    // Relies on the enumerators being ordered from the narrowest path to the widest.
    const bool has = static_cast<int>(path) <= static_cast<int>(best);
    EXPECT_EQ(SSVectorMode::setPath(path), has) << ssVectorPathName(path);
    // A refused path must leave the earlier choice in force: where the best is Sse2, asking for
    // Avx2 keeps Sse2.
    EXPECT_EQ(SSVectorMode::path(), has ? path : before) << ssVectorPathName(path);
  }
  SSVectorMode::setEnabled(true);
  EXPECT_EQ(SSVectorMode::path(), best);
}

}  // namespace
