// Cutting the runtime's error texts: never inside a UTF-8 character, and paths in their middle.
#include <gtest/gtest.h>

#include <string>

#include "exception.h"

namespace {

// Checks the UTF-8 cutting functions directly with a table of cases, then through SSErrorRecord,
// whose limit is 127 bytes. Each table row gives one text and one byte limit, and both cutting
// functions run on it. The record tests first turn off the process-wide throw switch, which stays
// off afterwards, because raise() would otherwise throw after recording.
struct CutCase {
  const char* name;
  std::string text;
  std::size_t maxBytes;
  std::string cut;
  std::string shortened;
};

// GoogleTest finds this overload by argument type and prints the row's name instead of its raw
// bytes.
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class TextCut : public testing::TestWithParam<CutCase> {};

TEST_P(TextCut, NeverInsideACharacter) {
  EXPECT_EQ(std::string(SSCutUtf8(GetParam().text, GetParam().maxBytes)), GetParam().cut);
  EXPECT_EQ(SSShortenMiddle(GetParam().text, GetParam().maxBytes), GetParam().shortened);
}

const std::string kU = "\xC3\xBC";              // ü, two bytes
const std::string kEuro = "\xE2\x82\xAC";       // €, three bytes
const std::string kFace = "\xF0\x9F\x98\x80";   // a four-byte character
const std::string kDots = "\xE2\x80\xA6";       // …

// In TwoByteCharacters, 8 bytes less 3 for the dots leave 5: 2 for the head and 3 for the tail.
// The tail would start at byte 7, inside a character, so it moves on to byte 8 and the result has
// only 7 bytes. Row names become test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Utf8, TextCut,
    testing::Values(
        CutCase{"FitsWhole", "abc", 3, "abc", "abc"},
        CutCase{"Ascii", "abcdefghij", 7, "abcdefg", "ab" + kDots + "ij"},
        CutCase{"TwoByteCharacters", kU + kU + kU + kU + kU, 8, kU + kU + kU + kU, kU + kDots + kU},
        CutCase{"ThreeByteCharacters", "a" + kEuro + kEuro + "b", 6, "a" + kEuro, "a" + kDots + "b"},
        CutCase{"FourByteCharacters", kFace + kFace + kFace, 11, kFace + kFace, kFace + kDots + kFace},
        CutCase{"CutFallsOnALeadByte", "a" + kEuro + "b", 1, "a", "a"},
        CutCase{"NoRoomForTheEllipsis", kU + "abc", 2, kU, kU},
        CutCase{"NoRoomForOneCharacter", kFace + "a", 3, "", kDots},
        // Continuation bytes that no lead byte begins are no character: cut where they stand.
        CutCase{"StrayContinuationBytes", std::string(8, '\x80'), 6, std::string(6, '\x80'),
                std::string(1, '\x80') + kDots + std::string(2, '\x80')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ErrorRecord, LongTextIsCutBetweenCharacters) {
  SSExceptionInfo::instance().setThrow(false);
  SSErrorRecord error;
  // The text has 129 bytes and byte 127 lies inside the last character, so the cut falls back to
  // 126.
  const std::string text = std::string(126, 'x') + kEuro;
  error.raise("%s", text.c_str());
  EXPECT_EQ(error.text(), std::string(126, 'x'));
}

TEST(ErrorRecord, PathIsShortenedSoTheNumberSurvives) {
  SSExceptionInfo::instance().setThrow(false);
  SSErrorRecord error;
  error.raiseForPath("What", ("/" + std::string(200, 'd') + "/name.txt").c_str(), 36);
  // "What, , 36" takes 10 bytes, leaving 117 for the 210-byte path; being ASCII, it fills them
  // exactly.
  ASSERT_EQ(error.text().size(), SSErrorRecord::kMaxLength);
  EXPECT_EQ(error.text().substr(0, 8), "What, /d");
  EXPECT_NE(error.text().find(kDots), std::string::npos);
  const std::string end = "/name.txt, 36";
  EXPECT_EQ(error.text().substr(error.text().size() - end.size()), end);
}

}  // namespace
