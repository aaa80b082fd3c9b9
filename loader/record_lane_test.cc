// The fast lane: the lines it reads, the lines it leaves to the lexer and parser, and loads of
// good and broken lines mixed at random that come out the same with the lane and without it,
// along every vector path.
#include "record_lane.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "beep.h"
#include "lex_paths.h"
#include "load.h"
#include "record_actions.h"
#include "simd.h"
#include "test_support.h"

namespace {

using quarnel::DataLine;
using quarnel::test::intelRecord;
using quarnel::test::sRecord;

std::vector<std::uint8_t> counting(std::size_t length) {
  std::vector<std::uint8_t> data(length);
  for (std::size_t k = 0; k < length; ++k) data[k] = static_cast<std::uint8_t>(k * 7 + 1);
  return data;
}

struct LineCase {
  const char* name;
  std::string text;  ///< the line and what follows it
  bool read;
  DataLine::Kind kind;
  std::uint32_t address;
  std::string data;  ///< hex
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ReadDataLine : public testing::TestWithParam<LineCase> {};

TEST_P(ReadDataLine, ReadsTheCommonLineAndNothingElse) {
  const LineCase& c = GetParam();
  for (const SSVectorPath path : ssVectorPaths()) {
    // Exactly the text, so that the sanitizer sees any read past its end.
    const std::vector<char> text(c.text.begin(), c.text.end());
    unsigned char buffer[quarnel::kDataLineBytes];
    DataLine record{};
    ASSERT_EQ(quarnel::readDataLine(text.data(), text.data() + text.size(), buffer, record, path), c.read)
        << ssVectorPathName(path);
    if (!c.read) continue;
    EXPECT_EQ(record.kind, c.kind) << ssVectorPathName(path);
    EXPECT_EQ(record.address, c.address) << ssVectorPathName(path);
    EXPECT_EQ(quarnel::test::hex({record.data, record.count}), c.data) << ssVectorPathName(path);
    EXPECT_EQ(record.next - text.data(), static_cast<std::ptrdiff_t>(c.text.find('\n') + 1)) << ssVectorPathName(path);
  }
}

const std::string kS1 = sRecord('1', 0x1234, {1, 2, 3, 4});  // S107123401020304A8
const std::string kS1Line = kS1.substr(0, kS1.size() - 1);   // without its line feed
const std::string kData37 = quarnel::test::hex(counting(37));

/// kS1Line with the character at `at` replaced by `c`.
std::string kS1With(std::size_t at, char c) {
  std::string line = kS1Line;
  line[at] = c;
  return line + "\n";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ReadDataLine,
    testing::Values(
        LineCase{"S1", kS1 + "S9", true, DataLine::Kind::S1, 0x1234, "01020304"},
        LineCase{"S1WithoutData", sRecord('1', 0xFFFF, {}), true, DataLine::Kind::S1, 0xFFFF, ""},
        LineCase{"S1LowerCaseDigits", kS1With(16, 'a') + "S9", true, DataLine::Kind::S1, 0x1234, "01020304"},
        LineCase{"S3", sRecord('3', 0x12345678, counting(37)), true, DataLine::Kind::S3, 0x12345678, kData37},
        LineCase{"S3LongestRecord", sRecord('3', 0x100, counting(250)), true, DataLine::Kind::S3, 0x100,
                 quarnel::test::hex(counting(250))},
        LineCase{"IntelData", intelRecord(0, 0xBEEF, counting(37)), true, DataLine::Kind::IntelData, 0xBEEF, kData37},
        LineCase{"IntelLongestRecord", intelRecord(0, 0, counting(255)), true, DataLine::Kind::IntelData, 0,
                 quarnel::test::hex(counting(255))},
        LineCase{"IntelWithoutData", ":00010000FF\n", true, DataLine::Kind::IntelData, 0x0100, ""},
        // Left to the lexer and parser:
        LineCase{"BadChecksum", kS1With(17, '9'), false, {}, 0, ""},
        LineCase{"BadIntelChecksum", ":0410000001020304E3\n", false, {}, 0, ""},
        LineCase{"DigitsAfterChecksum", kS1Line + "00\n", false, {}, 0, ""},
        LineCase{"FewerDigitsThanCount", "S10812340102030400\n", false, {}, 0, ""},
        LineCase{"NoLineFeedBeforeTheTextEnds", kS1Line, false, {}, 0, ""},
        LineCase{"CountBelowAddressAndChecksum", "S10200FD\n" + kS1, false, {}, 0, ""},
        LineCase{"S3CountBelowAddressAndChecksum", "S3040000FB\n" + kS1, false, {}, 0, ""},
        LineCase{"NotAHexDigitInData", kS1With(10, 'G'), false, {}, 0, ""},
        LineCase{"NotAHexDigitInCount", kS1With(2, 'G'), false, {}, 0, ""},
        LineCase{"CarriageReturnBeforeLineFeed", kS1Line + "\r\n", false, {}, 0, ""},
        LineCase{"BlankBeforeMarker", " " + kS1, false, {}, 0, ""},
        LineCase{"S0Header", "S00600004844521B\n", false, {}, 0, ""},
        LineCase{"S2Record", "S2080100000102035D\n", false, {}, 0, ""},
        LineCase{"S9End", "S9030000FC\n", false, {}, 0, ""},
        LineCase{"IntelExtendedAddress", intelRecord(4, 0, {0x00, 0x01}), false, {}, 0, ""},
        LineCase{"IntelEndOfFile", ":00000001FF\n", false, {}, 0, ""},
        LineCase{"BlankLine", "\n" + kS1, false, {}, 0, ""},
        LineCase{"ShorterThanAnyRecord", "S1\n", false, {}, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Loads with the lane and without it --------------------------------------------------

/// One load's outcome: the message and the beeps; the image stays in the fixture.
struct Outcome {
  std::string message;
  unsigned long beeps;
};

class LaneAgainstParser : public testing::Test {
 protected:
  void SetUp() override { quarnel::setBeepAudible(false); }
  void TearDown() override {
    quarnel::RecordLane::setEnabled(laneByDefault_);
    SSVectorMode::setEnabled(true);
  }

  /// Loads the file at `path` into `image`.
  Outcome load(const std::string& path, bool lane, SSVectorPath vectorPath, std::vector<std::uint8_t>& image) {
    quarnel::RecordLane::setEnabled(lane);
    SSVectorMode::setPath(vectorPath);
    const unsigned long before = quarnel::beepCount();
    std::string message = quarnel::loadFile(path.c_str(), image.data());
    return {message, quarnel::beepCount() - before};
  }

  /// Expects every load of `input`, with the lane and without, along every path, to give what
  /// the parser alone gives on the portable path.
  void expectSameEveryWay(const std::string& input) {
    const std::string path = dir_.write("input", input);
    const Outcome expected = load(path, false, SSVectorPath::Portable, expected_);
    for (const SSVectorPath vectorPath : ssVectorPaths()) {
      for (const bool lane : {false, true}) {
        const Outcome got = load(path, lane, vectorPath, image_);
        EXPECT_EQ(got.message, expected.message) << ssVectorPathName(vectorPath) << " lane " << lane << "\n" << input;
        EXPECT_EQ(got.beeps, expected.beeps) << ssVectorPathName(vectorPath) << " lane " << lane << "\n" << input;
        EXPECT_TRUE(image_ == expected_) << ssVectorPathName(vectorPath) << " lane " << lane << "\n" << input;
      }
    }
  }

  const bool laneByDefault_ = quarnel::RecordLane::enabled();
  std::vector<std::uint8_t> expected_ = std::vector<std::uint8_t>(quarnel::kImageSize);
  std::vector<std::uint8_t> image_ = std::vector<std::uint8_t>(quarnel::kImageSize);
  quarnel::test::TempDir dir_;
};

/// Makes files of good lines of every kind, some broken or spliced at random.
class MixedFiles {
 public:
  explicit MixedFiles(unsigned seed) : random_(seed) {}

  std::string next() {
    std::string file;
    const std::size_t lines = 1 + pick(40);
    const bool crlf = pick(4) == 0;
    for (std::size_t k = 0; k < lines; ++k) {
      std::string line = goodLine();
      if (pick(12) == 0) line = broken(line);
      // Appended piece by piece: GCC 12 at -O3 warns falsely of an overlap in string::insert.
      if (crlf && !line.empty() && line.back() == '\n') {
        file.append(line, 0, line.size() - 1);
        file += "\r\n";
      } else {
        file += line;
      }
    }
    if (pick(6) == 0 && !file.empty() && file.back() == '\n') file.pop_back();  // no final line feed
    return file;
  }

 private:
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(random_() % n); }

  std::vector<std::uint8_t> data() {
    // Mostly the lengths files have; sometimes any length a record can hold.
    std::vector<std::uint8_t> bytes(pick(8) == 0 ? pick(251) : pick(40));
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random_());
    return bytes;
  }

  std::string goodLine() {
    switch (pick(16)) {
      case 0: return sRecord('0', 0, {'h', 'd', 'r'});
      case 1: return "S9030000FC\n";
      case 2: return "\n";
      case 3: return intelRecord(4, 0, {0x00, static_cast<std::uint8_t>(pick(0x24))});  // within and above 2 MiB
      case 4: return intelRecord(1, 0, {});
      case 5: return "  " + sRecord('1', static_cast<std::uint32_t>(pick(0x10000)), data());
      case 6:
      case 7: return sRecord('3', static_cast<std::uint32_t>(0x7FF00 + pick(0x200)), data());  // both sides of 0x80000
      case 8:
      case 9:
      case 10: return intelRecord(0, static_cast<std::uint16_t>(pick(0x10000)), data());
      default: return sRecord('1', static_cast<std::uint32_t>(pick(0x10000)), data());
    }
  }

  /// The line with one fault: a character changed, dropped or added, the line cut, or spliced
  /// with another line at a random place.
  std::string broken(std::string line) {
    static constexpr char kOdd[] = "0F9aG S:\r\n\x1a\x7f";
    const std::size_t at = pick(line.size() + 1);
    switch (pick(5)) {
      case 0:
        if (at < line.size()) line[at] = kOdd[pick(sizeof kOdd - 1)];
        return line;
      case 1:
        if (at < line.size()) line.erase(at, 1);
        return line;
      case 2: return line.insert(at, 1, kOdd[pick(sizeof kOdd - 1)]);
      case 3: return line.substr(0, at) + "\n";
      default: {
        const std::string other = goodLine();
        return line.substr(0, at) + other.substr(pick(other.size()));
      }
    }
  }

  std::mt19937 random_;
};

TEST_F(LaneAgainstParser, RandomMixesOfGoodAndBrokenLines) {
  MixedFiles files(30);
  for (int k = 0; k < 400; ++k) expectSameEveryWay(files.next());
}

// Where the lane hands a line back, the parser's message names that line, and a record
// failure before the lane's lines keeps them out of the image.
TEST_F(LaneAgainstParser, HandOverAtEachKindOfFault) {
  const std::string good = sRecord('1', 0x100, counting(32)) + sRecord('3', 0x200, counting(32)) +
                           intelRecord(0, 0x300, counting(32));
  for (const std::string& fault :
       {std::string("S107123401020304AB\n"), std::string("S2080100000102035D\n"), std::string("S1071234010203G4AA\n"),
        std::string(":0410000001020304E3\n"), kS1Line, std::string("S1071234\n"),
        std::string("x\n")}) {
    expectSameEveryWay(good + good + fault + good);
    expectSameEveryWay(fault + good + good);
  }
  expectSameEveryWay(good + good + kS1Line);  // the last line without its line feed
}

TEST_F(LaneAgainstParser, LaneLinesGiveTheParsersMessagesAndImage) {
  const std::string input = sRecord('1', 0x100, {1}) + sRecord('1', 0x1000, counting(32)) + "S2\n";
  const std::string path = dir_.write("input", input);
  const Outcome outcome = load(path, true, SSVectorMode::best(), image_);
  EXPECT_EQ(outcome.message, "SSLex0105e: Invalid token, Line 3, Offset 1, S2");
  EXPECT_EQ(outcome.beeps, 1u);
  EXPECT_EQ(quarnel::test::hex({image_.data() + 0x1000, 32}), quarnel::test::hex(counting(32)));
}

}  // namespace
