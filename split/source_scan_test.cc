#include "source_scan.h"

#include <gtest/gtest.h>

#include <random>

#include "quarnel.h"
#include "records.h"
#include "split_fixtures.h"

namespace varnick {
namespace {

using test_support::intelRecord;
using test_support::sRecord;

/// Returns `line` (one record with its line feed) with its last checksum digit changed.
std::string damaged(std::string line) {
  char& digit = line[line.size() - 2];
  digit = digit == '0' ? '1' : '0';
  return line;
}

/// Returns `text` with CR LF line ends.
std::string withCrLf(const std::string& text) {
  std::string crlf;
  for (const char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return crlf;
}

/// Returns `text` with a carriage return put in before its byte `at`. (Built by appending: GCC 12
/// at -O3 warns falsely about std::string::insert.)
std::string withReturnAt(const std::string& text, std::size_t at) {
  std::string changed(text, 0, at);
  changed += '\r';
  changed.append(text, at, std::string::npos);
  return changed;
}

std::string lines(int count, std::uint16_t address = 0x4000) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += sRecord('1', static_cast<std::uint16_t>(address + 16 * i), std::vector<std::uint8_t>(16, 0x5A));
  return text;
}

// Each failure the loader reports by its text alone is found on its line, as the loader itself
// answers for the same file.
TEST(FailingLine, FindsTheLineOfEachFailure) {
  struct Case {
    const char* name;
    std::string text;
    long line;
  };
  const Case cases[] = {
      {"S1 checksum", lines(4) + damaged(sRecord('1', 0x8000, {1, 2, 3})) + lines(3), 5},
      {"S0 checksum", damaged(sRecord('0', 0, {'h', 'i'})) + lines(2), 1},
      {"S3 checksum, after a skipped S3 record with a wrong one",
       damaged(sRecord('3', 0x90000, {1})) + "\r\n" + damaged(sRecord('3', 0x1000, {1})), 3},
      {"Intel HEX checksum after an address record",
       intelRecord(4, 0, {0x00, 0x01}) + intelRecord(0, 0x10, {1, 2}) + damaged(intelRecord(0, 0x20, {3})),
       3},
      {"a count longer than the digits", lines(2) + "S1130000AABB\n", 3},
      {"a record that breaks off after its fixed fields", lines(1) + "\n  S1030000\n" + lines(1), 3},
      {"a lexer failure names its line", lines(2) + "S2080060001122334400\n", 3},
      {"a good file", lines(3) + "S9030000FC\n", 0},
      // The loader's reader drops carriage returns wherever they stand.
      {"carriage returns inside records, and a line of them alone, which is blank",
       "S1\r" + sRecord('1', 0x8000, {1}).substr(2) + "\r\r\n" + lines(1) + "\r" +
           withReturnAt(damaged(sRecord('1', 0x8000, {1, 2})), 5),
       4},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "code.s19";
    testing::writeBytes(path, c.text);
    const std::string message = ParseMotorolaFile(path.c_str());
    EXPECT_EQ(failingLine(path, message), c.line) << message;
  }
  EXPECT_EQ(failingLine(dir / "missing.s19", "SSLex0101e: Error opening file, /x/missing.s19, 2"), 0);
  // Changed since the load: not a line that fails this way.
  testing::writeBytes(dir / "code.s19", lines(3));
  EXPECT_EQ(failingLine(dir / "code.s19", "Bad Data checksum."), 0);
}

// Damage anywhere in a file of every record kind: the line found is the one the load stops on,
// so the lines before it load and the file up to it fails with the same text.
TEST(FailingLine, AgreesWithTheLoader) {
  std::string good;
  good += sRecord('0', 0, {'h', 'd', 'r'});
  for (int i = 0; i < 8; ++i)
    good += sRecord('1', static_cast<std::uint16_t>(0x6000 + 8 * i), {1, 2, 3, 4, 5, 6, 7, 8});
  for (int i = 0; i < 8; ++i) good += sRecord('3', static_cast<std::uint32_t>(0x7FFF0 + 8 * i), {9, 8, 7, 6});
  good += intelRecord(4, 0, {0x00, 0x01});
  for (int i = 0; i < 8; ++i) good += intelRecord(0, static_cast<std::uint16_t>(16 * i), {1, 2, 3});
  good += intelRecord(1, 0, {});
  std::mt19937 random(16);
  testing::TempDir dir;
  const std::string path = dir / "code.s19";
  for (int round = 0; round < 300; ++round) {
    std::string text = good;
    const std::size_t at = random() % text.size();
    if (text[at] == '\n' || text[at] == 'S' || text[at] == ':') continue;
    text[at] = "0123456789ABCDEF"[random() % 16];
    // Every other round, carriage returns where a writer may leave them: before line feeds,
    // and a few anywhere.
    if (round % 2 == 1) {
      text = withCrLf(text);
      for (int k = 0; k < 3; ++k) text = withReturnAt(text, random() % text.size());
    }
    testing::writeBytes(path, text);
    const std::string message = ParseMotorolaFile(path.c_str());
    if (message == "OK") continue;
    const long line = failingLine(path, message);
    SCOPED_TRACE(message + " at byte " + std::to_string(at));
    ASSERT_GT(line, 0);
    std::size_t end = 0;
    for (long n = 0; n < line - 1; ++n) end = text.find('\n', end) + 1;
    testing::writeBytes(path, text.substr(0, end));
    if (end > 0) {
      EXPECT_STREQ(ParseMotorolaFile(path.c_str()), "OK");
    }
    testing::writeBytes(path, text.substr(0, text.find('\n', end) + 1));
    EXPECT_EQ(ParseMotorolaFile(path.c_str()), message);
  }
}

// What a load passes over without a word is told, with its line.
TEST(LoadNotes, TellWhatTheLoadLeftOut) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {"a segment record before data",
       intelRecord(2, 0, {0x08, 0x00}) + intelRecord(0, 0x0000, {1, 2}) + intelRecord(1, 0, {}),
       {"line 1: an Intel HEX segment address record (type 02, segment 0x0800) is ignored, so the data after "
        "it lies at the addresses its lines give, not 0x8000 higher: have the file written with linear "
        "address "
        "records (type 04)"}},
      {"a segment record of zero", intelRecord(2, 0, {0, 0}) + intelRecord(0, 0x8000, {1}), {}},
      {"data above the image",
       intelRecord(0, 0, {1}) + intelRecord(4, 0, {0x00, 0x20}) +
           intelRecord(0, 0x0010, std::vector<std::uint8_t>(16, 1)) + intelRecord(4, 0, {0x00, 0x1F}) +
           intelRecord(0, 0xFFFE, {1, 2, 3, 4}),
       {"line 3: data at 0x200000-0x20001F lies above the 2 MiB image (0x000000-0x1FFFFF) and was dropped"}},
      {"S3 records above 0x80000",
       sRecord('3', 0x7FFF0, {1}) + sRecord('3', 0x90000, {1, 2}) + sRecord('3', 0x80000, {1}),
       {"line 2: S3 records at 0x80000-0x90001 were skipped: S3 data from 0x80000 up is not read"}},
      {"an ordinary file", lines(3), {}},
      {"data above the image, CR LF line ends, a carriage return inside the address record",
       withCrLf(withReturnAt(intelRecord(4, 0, {0x00, 0x20}), 4) + intelRecord(0, 0x0010, {1, 2})),
       {"line 2: data at 0x200010-0x200011 lies above the 2 MiB image (0x000000-0x1FFFFF) and was dropped"}},
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::writeBytes(dir / "code.hex", c.text);
    ASSERT_STREQ(ParseMotorolaFile((dir / "code.hex").c_str()), "OK");
    std::vector<std::string> texts;
    for (const LoadNote& note : loadNotes(dir / "code.hex")) texts.push_back(note.text);
    EXPECT_EQ(texts, c.notes);
  }
  EXPECT_TRUE(loadNotes(dir / "missing.hex").empty());
}

// A source is whole when its last record ends it; a writer that has written only part of it
// has not written its end record yet.
TEST(EndsWithEndRecord, TellsAWholeSourceFromAPart) {
  struct Case {
    const char* name;
    std::string text;
    bool whole;
  };
  const Case cases[] = {
      {"S9 last", lines(3) + "S9030000FC\n", true},
      {"S8 last", lines(3) + "S804000000FB\n", true},
      {"S7 last, CR LF and blank lines after it", lines(3) + "S70500000000FA\r\n\r\n  \n\n", true},
      {"Intel HEX end of file", intelRecord(0, 0x4000, {1, 2}) + ":00000001FF\n", true},
      {"no line feed after the end", lines(3) + "S9030000FC", true},
      {"data after the end record", "S9030000FC\n" + lines(1), false},
      {"cut after the data", lines(3), false},
      {"cut inside the end record", lines(3) + "S903", false},
      {"Intel HEX data last", intelRecord(0, 0x4000, {1, 2}), false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const std::string path = dir / "source.s19";
    testing::writeBytes(path, c.text);
    EXPECT_EQ(endsWithEndRecord(path), c.whole);
  }
  EXPECT_FALSE(endsWithEndRecord("/no/such/dir/source.s19"));
}

}  // namespace
}  // namespace varnick
