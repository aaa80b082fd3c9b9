// Loading whole files: what lands in the image, the loader message and the beeps.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "beep.h"
#include "load.h"
#include "record_actions.h"
#include "simd.h"
#include "system_numbers.h"
#include "test_support.h"

namespace {

using quarnel::test::intelRecord;
using quarnel::test::sRecord;
using quarnel::test::TempDir;

/// Expected image bytes from `address` on, as hex digits.
struct Bytes {
  // A case often starts one byte before the record, so that the untouched neighbour is checked
  // along with the stored data.
  std::uint32_t address;
  // Two digits per byte, compared as text; half its length is the number of image bytes compared.
  std::string hex;
};

// One load and what it must give. An empty `image` means that just the message and the beeps are
// checked.
struct Case {
  const char* name;
  std::string input;
  std::string message;
  // The count for one load, not the running total: 2 for a bad S-record checksum, 1 for a bad
  // Intel HEX checksum, a lexer error or a parse error, 0 for success.
  unsigned long beeps;
  std::vector<Bytes> image;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case; a
// failure then shows the case name instead of raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RecordLoad : public testing::TestWithParam<Case> {
 protected:
  // Beeps are still counted while they are inaudible, which the checks on `beeps_` rely on.
  void SetUp() override { quarnel::setBeepAudible(false); }

  /// Loads `input` from a file and returns the loader message; counts the beeps it sounded.
  std::string load(const std::string& input) {
    const auto path = dir_.write("input.s19", input);
    // The beep counter runs on across loads and tests, so the beeps of one load are the difference
    // between two readings.
    const unsigned long before = quarnel::beepCount();
    const std::string message = quarnel::loadFile(path.c_str(), image_.data());
    beeps_ = quarnel::beepCount() - before;
    return message;
  }
  // Does no bounds check: `address + length` must not exceed the image size.
  std::string imageHex(std::uint32_t address, std::size_t length) const {
    return quarnel::test::hex({image_.begin() + address, image_.begin() + address + length});
  }

  TempDir dir_;
  // Filled with zeros, not 0xFF, so an expected "FF" proves that the load blanked the image and
  // not that the buffer began that way.
  std::vector<std::uint8_t> image_ = std::vector<std::uint8_t>(quarnel::kImageSize, 0);
  unsigned long beeps_ = 0;
};

TEST_P(RecordLoad, ImageMessageAndBeeps) {
  const Case& c = GetParam();
  // Both passes use the same image buffer, so the second also shows that a load wipes what the one
  // before it stored.
  for (const bool vector : {true, false}) {  // the SSE2 and the portable path alike
    SSVectorMode::setEnabled(vector);
    EXPECT_EQ(load(c.input), c.message) << "vector " << vector;
    EXPECT_EQ(beeps_, c.beeps) << "vector " << vector;
    for (const Bytes& b : c.image) {
      EXPECT_EQ(imageHex(b.address, b.hex.size() / 2), b.hex) << "at 0x" << std::hex << b.address << ", vector " << vector;
    }
  }
  // The switch is static and outlives this test; leaving it off would make later tests run the
  // portable path.
  SSVectorMode::setEnabled(true);
}

// The count 07 covers two address bytes, four data bytes and the checksum. 07+10+00+01+02+03+04 is
// 0x21, and its one's complement is the checksum DE.
const std::string kS1 = sRecord('1', 0x1000, {1, 2, 3, 4});  // S107100001020304DE
const std::string kS9 = "S9030000FC\n";
const std::string kOk = "OK";

// Bytes are stored before the checksum is judged: BadS1 and BadS3 fail, yet their data is in the
// image, while records after the failure are not loaded. The S3 limit of 0x80000 applies to the
// start address alone: a record at 0x80000 is skipped without its checksum counting, but one at
// 0x7FFFF stores all three bytes, two of them beyond the limit. Hex digits may be lower case, the
// leading S may not.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordLoad,
    testing::Values(
        Case{"S1DataStored", kS1 + kS9, kOk, 0, {{0x0FFF, "FF01020304FF"}}},
        Case{"S1WithoutDataBytes", sRecord('1', 0x2000, {}) + kS1, kOk, 0, {{0x1FFF, "FFFF"}, {0x1000, "01"}}},
        Case{"LowerCaseDigits", "s107100001020304de\n", "SSLex0105e: Invalid token, Line 1, Offset 1, s", 1, {}},
        Case{"LowerCaseHexDigits", "S107100001020304de\n", kOk, 0, {{0x1000, "01020304"}}},
        Case{"DigitsAfterChecksumIgnored", "S107100001020304DE77\n", kOk, 0, {{0x1000, "01020304FF"}}},
        Case{"LaterRecordOverwrites", kS1 + sRecord('1', 0x1002, {9}), kOk, 0, {{0x1000, "010209"}}},
        Case{"GoodHeaderStoresNothing", "S00600004844521B\n", kOk, 0, {{0x0000, "FFFFFFFF"}}},
        Case{"BadHeader", "S00600004844521C\n" + kS1, "Bad Header checksum.", 2, {{0x1000, "FF"}}},
        Case{"S3Stored", "S30700012000AA55D8\n", kOk, 0, {{0x12000, "AA55FF"}}},
        Case{"S3AtLimitIgnoredEvenWithBadChecksum", "S30700080000AA5500\n", kOk, 0, {{0x80000, "FFFF"}}},
        Case{"S3JustBelowLimitRunsPastIt", sRecord('3', 0x7FFFF, {1, 2, 3}), kOk, 0, {{0x7FFFF, "010203"}}},
        Case{"BadS3", "S30700012000AA55D9\n", "Bad 32 bit Data checksum.", 2, {{0x12000, "AA55"}}},
        Case{"BadS1KeepsEarlierRecordsAndItsOwnBytes",
             kS1 + "S107200001020304DF\n" + sRecord('1', 0x3000, {7}), "Bad Data checksum.", 2,
             {{0x1000, "01020304"}, {0x2000, "01020304"}, {0x3000, "FF"}}},
        Case{"EndRecordDoesNotStopTheLoad", kS9 + kS1, kOk, 0, {{0x1000, "01"}}},
        Case{"LineWithoutDataIsAParseError", kS9 + "S1071000\n" + kS1, "Parse error.", 1, {{0x1000, "FF"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The checksum here is a two's complement: 04+10+00+00+01+02+03+04 is 0x1E, giving E2. An extended
// linear address of 0001 moves offset 0x0010 to 0x10010. With 001F and offset 0xFFFE the data
// starts at 0x1FFFFE, so two of the four bytes fit and the others are dropped, not wrapped to
// address 0.
INSTANTIATE_TEST_SUITE_P(
    IntelHex, RecordLoad,
    testing::Values(
        Case{"Data", ":0410000001020304E2\n:00000001FF\n", kOk, 0, {{0x1000, "01020304"}}},
        Case{"ExtendedLinearAddress", intelRecord(4, 0, {0x00, 0x01}) + intelRecord(0, 0x0010, {0xAB}), kOk, 0,
             {{0x10010, "AB"}, {0x0010, "FF"}}},
        Case{"NoExtendedAddressMeansLow", intelRecord(0, 0x0010, {0xAB}), kOk, 0, {{0x0010, "AB"}}},
        Case{"SegmentRecordDoesNotMoveData", intelRecord(2, 0, {0x10, 0x00}) + intelRecord(0, 0x0010, {0xAB}), kOk,
             0, {{0x0010, "AB"}}},
        Case{"DataAfterEndOfFileRecord", ":00000001FF\n" + intelRecord(0, 0x20, {5}), kOk, 0, {{0x20, "05"}}},
        Case{"BytesPastTheImageDropped", intelRecord(4, 0, {0x00, 0x1F}) + intelRecord(0, 0xFFFE, {1, 2, 3, 4}), kOk,
             0, {{0x1FFFFE, "0102"}, {0, "FFFF"}}},
        Case{"BadChecksumBeepsOnce", ":0410000001020304E3\n", "Bad Data checksum.", 1, {{0x1000, "01020304"}}},
        // Linear addresses near the top of the 32-bit space never wrap around to the image's start.
        Case{"TopOfAddressSpaceNotWrapped", intelRecord(4, 0, {0xFF, 0xFF}) + intelRecord(0, 0xFFFF, {1, 2, 3}), kOk,
             0, {{0, "FFFF"}}},
        Case{"MixedWithSRecords", intelRecord(0, 0x40, {6}) + kS1 + "S30700012000AA55D8\n", kOk, 0,
             {{0x40, "06"}, {0x1000, "01"}, {0x12000, "AA"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines that the original design lost or let through as "OK".
INSTANTIATE_TEST_SUITE_P(
    Mended, RecordLoad,
    testing::Values(
        Case{"CountRecordsLoadLikeEndRecords", kS1 + "S5030001FB\nS604000001FA\nS804000000FB\n" + kS9, kOk, 0,
             {{0x1000, "01"}}},
        Case{"S2RecordFailsWithTheLexerText", kS1 + "S2080100000102035D\n",
             "SSLex0105e: Invalid token, Line 2, Offset 1, S2", 1, {{0x1000, "01"}}},
        Case{"BinaryBytesFail", kS1 + "\x7F" "ELF", "SSLex0105e: Invalid token, Line 2, Offset 1, \\x7F", 1, {}},
        Case{"LastLineWithoutLineFeedLoads", kS1 + "S107200001020304CE", kOk, 0, {{0x2000, "01020304"}}},
        Case{"LastLineCutInsideFixedField", kS1 + "S1072", "SSLex0105e: Invalid token, Line 2, Offset 5, 2\\n", 1, {}},
        Case{"LastLineCutAfterFixedFields", kS1 + "S1072000", "Parse error.", 1, {}},
        Case{"LastLineCutInsideData", kS1 + "S10720000102", "Bad Data checksum.", 2, {{0x2000, "FF"}}},
        Case{"LineCutByBlank", kS1 + "S107 2000\n", "SSLex0105e: Invalid token, Line 2, Offset 5, \\x20", 1, {}},
        Case{"OnlyCarriageReturns", "\r\r", "SSYacc0106e: Error token failed, eof", 1, {}},
        Case{"S1CountBelowThree", "S1021000ED\n", "Bad Data checksum.", 2, {}},
        Case{"S0CountBelowThree", "S0020000FD\n", "Bad Header checksum.", 2, {}},
        Case{"S3CountBelowFive", "S30400001000EB\n", "Bad 32 bit Data checksum.", 2, {}},
        Case{"S1FewerDigitsThanCount", "S10710000102D5\n", "Bad Data checksum.", 2, {{0x1000, "FF"}}},
        Case{"ChecksumPairWithOneDigit", "S107100001020304D\n", "Bad Data checksum.", 2, {{0x1000, "FF"}}},
        Case{"IntelFewerDigitsThanCount", ":041000000102E2\n", "Bad Data checksum.", 1, {{0x1000, "FF"}}},
        Case{"IntelTypeFourShort", ":020000040001F\n", "Bad Data checksum.", 1, {}},
        Case{"RecordFailureWinsOverLaterBadCharacter", "S107100001020304DF\nx\n", "Bad Data checksum.", 2, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Gives plain TEST_F tests the loading helpers under a suite name of their own. GetParam() must
// not be called in them, as no parameter is set.
class LoadFile : public RecordLoad {};

TEST_F(LoadFile, FileThatCannotBeOpened) {
  const std::string path = (dir_.path() / "missing.s19").string();
  const unsigned long before = quarnel::beepCount();
  EXPECT_EQ(std::string(quarnel::loadFile(path.c_str(), image_.data())),
            "SSLex0101e: Error opening file, " + path + ", " +
                std::to_string(test_support::missingFileErrorNumber()));
  // A file that can't be opened sounds one beep, like a lexer error inside a file.
  EXPECT_EQ(quarnel::beepCount() - before, 1u);
  EXPECT_EQ(imageHex(0, 4), "FFFFFFFF");  // blanked all the same
}

// An empty file is an error with its own text, not a successful load of a blank image.
TEST_F(LoadFile, EmptyFile) {
  const std::string path = dir_.write("empty.s19", "");
  EXPECT_EQ(std::string(quarnel::loadFile(path.c_str(), image_.data())),
            "SSLex0102e: Invalid file length or read error, " + path + ", 0");
}

// A directory must fail at opening, with the same text as a missing file, and not later as a read
// error.
TEST_F(LoadFile, DirectoryIsRefused) {
  EXPECT_EQ(std::string(quarnel::loadFile(dir_.path().string().c_str(), image_.data())),
            "SSLex0101e: Error opening file, " + dir_.path().string() + ", " +
                std::to_string(test_support::directoryErrorNumber()));
}

TEST_F(LoadFile, LongErrorTextIsCutTo127Characters) {
  // The fixed start of the message takes 32 bytes, so 200 more from the name alone exceed 127.
  const std::string path = (dir_.path() / std::string(200, 'n')).string();
  const std::string message = quarnel::loadFile(path.c_str(), image_.data());
  EXPECT_EQ(message.size(), 127u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(message.rfind("SSLex0101e: Error opening file, ", 0), 0u);
}

/// Returns true when `text` is whole UTF-8 characters, none of them cut.
bool wholeUtf8(const std::string& text) {
  // Steps from lead byte to lead byte; `i` advances by the length of the character just checked.
  // Empty text passes.
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The top bits of the lead byte give the length: 0xE2 >> 4 is 0xE, so three bytes. A
    // continuation byte such as 0x82 matches no pattern and gets 0, which exposes text that starts
    // in the middle of a character.
    const std::size_t length =
        lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // The second condition catches a last character whose final bytes were cut off, and keeps the
    // loop below inside the text.
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      // Continuation bytes have the form 10xxxxxx. The cast avoids sign extension where char is
      // signed.
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

/// A file whose path goes into the loader message: missing, or there but empty.
struct PathCase {
  const char* name;
  std::string fileName;
  // Selects the error: true creates the file with no content, false leaves it missing so that
  // opening fails.
  bool empty;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

// Separate from RecordLoad because a fixture has one parameter type, and here it is PathCase.
class MessagePath : public testing::TestWithParam<PathCase> {
 protected:
  void SetUp() override { quarnel::setBeepAudible(false); }

  TempDir dir_;
  std::vector<std::uint8_t> image_ = std::vector<std::uint8_t>(quarnel::kImageSize, 0);
};

// A path too long for the 127-byte message is shortened in its middle ("…"), so that the error
// number and the end of the path survive; no cut falls inside a UTF-8 character.
TEST_P(MessagePath, KeepsTheNumberAndWholeCharacters) {
  const PathCase& c = GetParam();
  const std::string path = c.empty ? dir_.write(c.fileName, "") : (dir_.path() / c.fileName).string();
  const std::string start =
      c.empty ? "SSLex0102e: Invalid file length or read error, " : "SSLex0101e: Error opening file, ";
  const std::string end = c.empty ? ", 0" : ", " + std::to_string(ENOENT);
  const std::string message = quarnel::loadFile(path.c_str(), image_.data());

  // The real length decides which checks apply, not the case name, since the temporary directory
  // adds to the path and its length varies between machines.
  if (start.size() + path.size() + end.size() <= 127) {
    EXPECT_EQ(message, start + path + end);
    return;
  }
  ASSERT_LE(message.size(), 127u);
  // There are two cuts, one on each side of the ellipsis. Each may give up at most three bytes of
  // a four-byte character, hence 127 - 6 = 121.
  EXPECT_GE(message.size(), 127u - 6) << "at most one character lost at each cut";
  EXPECT_TRUE(wholeUtf8(message)) << message;
  // Fatal, like the next check, because the part cut out below makes sense only if both ends
  // match.
  ASSERT_EQ(message.substr(0, start.size()), start);
  ASSERT_EQ(message.substr(message.size() - end.size()), end);
  const std::string shown = message.substr(start.size(), message.size() - start.size() - end.size());
  const std::size_t dots = shown.find("\xE2\x80\xA6");
  // Without this stop, `dots + 3` would wrap around from npos and the tail would be taken from the
  // wrong place.
  ASSERT_NE(dots, std::string::npos) << shown;
  // The ellipsis is three bytes long in UTF-8.
  const std::string head = shown.substr(0, dots), tail = shown.substr(dots + 3);
  EXPECT_EQ(path.substr(0, head.size()), head);
  EXPECT_EQ(path.substr(path.size() - tail.size()), tail);
  // Four bytes are the length of ".s19"; since the tail is a suffix of the path, the extension is
  // then shown whole.
  EXPECT_GE(tail.size(), 4u) << "the file's ending survives";
}

/// Returns `piece` `count` times over.
std::string times(int count, const std::string& piece) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

// Characters of two, three and four bytes, written as escapes so that the source encoding doesn't
// matter.
const std::string kU = "\xC3\xBC", kEuro = "\xE2\x82\xAC", kFace = "\xF0\x9F\x98\x80";
// Each piece is 2+3+4+1 = 10 bytes, so this is 200 bytes.
const std::string kMixed = times(20, kU + kEuro + kFace + "a");

// The names stay below the 255 bytes that common file systems allow (the longest is 60*4+4 = 244),
// so opening fails with ENOENT and not for a name that is too long. The leading "b" shifts the
// mixed characters by one byte against the start of the path, which puts the cut at a different
// place within them.
INSTANTIATE_TEST_SUITE_P(
    Cut, MessagePath,
    testing::Values(PathCase{"ShortPathWhole", "a.s19", false},
                    PathCase{"Ascii", std::string(200, 'n') + ".s19", false},
                    PathCase{"TwoByteCharacters", times(100, kU) + ".s19", false},
                    PathCase{"ThreeByteCharacters", times(70, kEuro) + ".s19", false},
                    PathCase{"FourByteCharacters", times(60, kFace) + ".s19", false},
                    PathCase{"MixedWidths", kMixed + ".s19", false},
                    PathCase{"MixedWidthsShifted", "b" + kMixed + ".s19", false},
                    PathCase{"EmptyFile", times(50, kEuro) + ".s19", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoadFile, EverySuccessReturnsTheSameText) {
  const std::string path = dir_.write("a.s19", kS1);
  const char* first = quarnel::loadFile(path.c_str(), image_.data());
  // Both sides are `const char*`, so this compares the pointers, not the characters.
  EXPECT_EQ(quarnel::loadFile(path.c_str(), image_.data()), first);
}

TEST_F(LoadFile, EveryByteValueInEitherCase) {
  // Two records give every byte value 0x00 to 0xFF; the second record is all lower case.
  std::vector<std::uint8_t> low(128), high(128);
  for (int i = 0; i < 128; ++i) {
    low[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    high[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(128 + i);
  }
  // 0x2080 is 0x2000 + 128, so the two records fill one unbroken range in which each byte equals
  // its offset.
  std::string second = sRecord('1', 0x2080, high);
  // Starts at 1 because a lower case "s" at the start of a line is an invalid token.
  for (std::size_t i = 1; i < second.size(); ++i) second[i] = static_cast<char>(std::tolower(second[i]));
  ASSERT_EQ(load(sRecord('1', 0x2000, low) + second), kOk);
  for (int value = 0; value < 256; ++value) {
    EXPECT_EQ(image_[static_cast<std::size_t>(0x2000 + value)], value) << value;
  }
}

// The first load sets the upper address to 1 and stores at 0x10000. If that setting or the image
// survived into the second load, 0x10000 would not read FF, or 02 would be missing from address 0.
TEST_F(LoadFile, NextLoadStartsBlankWithNoUpperLinearAddress) {
  EXPECT_EQ(load(intelRecord(4, 0, {0x00, 0x01}) + intelRecord(0, 0, {1})), kOk);
  EXPECT_EQ(imageHex(0x10000, 1), "01");
  EXPECT_EQ(load(intelRecord(0, 0, {2})), kOk);
  EXPECT_EQ(imageHex(0x10000, 1), "FF");
  EXPECT_EQ(imageHex(0, 1), "02");
}

/// Returns the fuzz corpus and records of every length from 0 to 255 data bytes, each also
/// with a wrong checksum, a digit changed to lower case and its last digit dropped.
std::vector<std::string> pathCorpus() {
  std::vector<std::string> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(FUZZ_CORPUS_DIR)) {
    std::ifstream in(entry.path(), std::ios::binary);
    // Opened in binary mode above, so carriage returns and other control bytes reach the loader
    // unchanged.
    inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The fixed seed makes the records the same in each run, so a failure can be repeated.
  std::mt19937 random(11);
  // Takes each length from 0 to 40, then steps of 17 up to 244. Even an S3 record then fits its
  // one-byte count: 4 address bytes + 244 + 1 checksum = 249.
  for (std::size_t length = 0; length <= 255; length += length < 40 ? 1 : 17) {
    std::vector<std::uint8_t> data(length);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
    const std::uint16_t address = static_cast<std::uint16_t>(random());
    // The addresses aim at the edges. S3 records start from 0x7FF00 to 0x7FFFF, just below the
    // 0x80000 limit, and longer ones run across it. The last entry starts at 0x1FFFF0, 16 bytes
    // before the image ends, so longer data must be cut off.
    const std::string lines[] = {sRecord('1', address, data), sRecord('3', 0x7FF00 + address % 0x100, data),
                                 intelRecord(0, address, data),
                                 intelRecord(4, 0, {0x00, 0x1F}) + intelRecord(0, 0xFFF0, data)};
    for (const std::string& line : lines) {
      std::string lower = line, wrong = line;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Restores the capital S, without which the line would fail at its first character and never
      // reach the digit decoding; a colon is unaffected.
      lower[0] = line[0];
      // The line ends in a line feed, so the last digit is at size - 2. A 0 becomes 1 and another
      // digit becomes 0, so it is sure to change: DE turns into D0.
      wrong[wrong.size() - 2] = wrong[wrong.size() - 2] == '0' ? '1' : '0';
      // The fourth variant removes the last digit and the line feed, then puts the line feed back,
      // leaving a checksum of one digit.
      inputs.insert(inputs.end(), {line, lower, wrong, line.substr(0, line.size() - 2) + "\n"});
    }
  }
  return inputs;
}

TEST_F(LoadFile, PortableAndVectorPathsGiveTheSameImageAndMessage) {
  std::vector<std::uint8_t> portable(quarnel::kImageSize);
  for (const std::string& input : pathCorpus()) {
    const std::string path = dir_.write("input", input);
    SSVectorMode::setEnabled(false);
    // Copied into a string so that the text is kept for the comparison after the next load.
    const std::string portableMessage = quarnel::loadFile(path.c_str(), portable.data());
    // Running the vector path second also leaves the switch on for the tests that follow.
    SSVectorMode::setEnabled(true);
    EXPECT_EQ(quarnel::loadFile(path.c_str(), image_.data()), portableMessage) << testing::PrintToString(input);
    // Compared inside EXPECT_TRUE so that a failure shows the input responsible, not elements of
    // two large images.
    EXPECT_TRUE(image_ == portable) << testing::PrintToString(input);
  }
}

TEST_F(LoadFile, FileTooLargeForMemoryFailsCleanly) {
  // A sparse file of 1 TiB takes no disk space, but no allocator can hold it.
  const std::string path = dir_.write("huge.s19", "");
  std::error_code ec;
  // The error_code overload doesn't throw, so a file system that refuses the size leads to a skip
  // and not a failure. 1 << 40 is the 1099511627776 expected in the message.
  std::filesystem::resize_file(path, std::uintmax_t{1} << 40, ec);
  if (ec) GTEST_SKIP() << "this file system makes no sparse file of 1 TiB: " << ec.message();
  EXPECT_EQ(std::string(quarnel::loadFile(path.c_str(), image_.data())),
            "SSLex0104e: Not enough memory to read file, " + path + ", 1099511627776");
}

}  // namespace
