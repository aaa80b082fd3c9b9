// The token stream of the record language, token by token.
#include <gtest/gtest.h>

#include <string>

#include "lex.h"
#include "lex_file_consumer.h"
#include "record_tables.h"

namespace {

/// Returns the tokens of `input` as "name:text" words ("eol" for a line feed), and then
/// " !" plus the lexer's error when the stream ended on a character that starts no token.
std::string tokens(const std::string& input) {
  static const char* const kNames[] = {"", "", "eol", "header", "dataline", "longdataline", "enddata",
                                       "intel", "len", "addr", "longaddr", "inteladdr", "type", "data"};
  SSExceptionInfo::instance().setThrow(false);
  const SSLexTable table(recordLexTable);
  const auto consumer = SSLexFileConsumer::fromBytes(input);
  SSLex lex(consumer, table);
  std::string out;
  for (SSLexLexeme lexeme; lex.next(lexeme);) {
    if (!out.empty()) out += ' ';
    out += kNames[lexeme.token];
    if (lexeme.token != record_tokens::endOfLine) out += ":" + std::string(lexeme.text);
  }
  if (lex.error().failed()) out += (out.empty() ? "! " : " ! ") + lex.error().text();
  return out;
}

struct Case {
  const char* name;
  std::string input;
  const char* expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RecordTokens : public testing::TestWithParam<Case> {};

TEST_P(RecordTokens, Stream) { EXPECT_EQ(tokens(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Lines, RecordTokens,
    testing::Values(
        Case{"S0", "S00600004844521B\n", "header:S0 len:06 addr:0000 data:4844521B eol"},
        Case{"S1", "S107100001020304DE\n", "dataline:S1 len:07 addr:1000 data:01020304DE eol"},
        Case{"S3", "S30700012000AA55D8\n", "longdataline:S3 len:07 longaddr:00012000 data:AA55D8 eol"},
        Case{"S9", "S9030000FC\n", "enddata:S9 len:03 data:0000FC eol"},
        Case{"S7", "S70500000000FA\n", "enddata:S7 len:05 data:00000000FA eol"},
        Case{"CountAndEndRecords", "S5030001FB\nS604000001FA\nS804000000FB\n",
             "enddata:S5 len:03 data:0001FB eol enddata:S6 len:04 data:000001FA eol "
             "enddata:S8 len:04 data:000000FB eol"},
        Case{"IntelData", ":0410000001020304E2\n", "intel:: len:04 inteladdr:1000 type:00 data:01020304E2 eol"},
        Case{"IntelEnd", ":00000001FF\n", "intel:: len:00 inteladdr:0000 type:01 data:FF eol"},
        Case{"LowerCaseHex", "S107abcd0102fe0a\n", "dataline:S1 len:07 addr:abcd data:0102fe0a eol"},
        Case{"OddDigitCount", "S1071000123456789\n", "dataline:S1 len:07 addr:1000 data:123456789 eol"},
        Case{"NothingBehindFixedFields", "S1071000\n:00000001\n",
             "dataline:S1 len:07 addr:1000 eol intel:: len:00 inteladdr:0000 type:01 eol"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Text, RecordTokens,
    testing::Values(
        Case{"CrLfSameAsLf", "S9030000FC\r\n\r\n", "enddata:S9 len:03 data:0000FC eol eol"},
        Case{"CarriageReturnInsideFieldJoinsDigits", "S9030\r000FC\n", "enddata:S9 len:03 data:0000FC eol"},
        Case{"EndOfTextCharacterEndsInput", "S9030000FC\n\x1AS9030000FC\n", "enddata:S9 len:03 data:0000FC eol"},
        Case{"BlanksBeforeMarkerSkipped", " \t S9030000FC\n", "enddata:S9 len:03 data:0000FC eol"},
        Case{"BlankLinesGiveOneEndOfLineEach", "\n \t\n", "eol eol"},
        // A last line without a line feed is completed, so it ends like every other line.
        Case{"LastLineWithoutLineFeed", "S9030000FC", "enddata:S9 len:03 data:0000FC eol"},
        Case{"EmptyInput", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    StreamEnds, RecordTokens,
    testing::Values(
        Case{"LowerCaseS", "S9030000FC\ns9030000FC\n",
             "enddata:S9 len:03 data:0000FC eol ! SSLex0105e: Invalid token, Line 2, Offset 1, s"},
        Case{"S2Record", "S2080100000102035D\n", "! SSLex0105e: Invalid token, Line 1, Offset 1, S2"},
        Case{"S4Record", "S4030000FC\n", "! SSLex0105e: Invalid token, Line 1, Offset 1, S4"},
        Case{"BlankBetweenFields", "S107 1000\n", "dataline:S1 len:07 ! SSLex0105e: Invalid token, Line 1, Offset 5, \\x20"},
        Case{"BlankAfterLastDigit", "S9030000FC \n",
             "enddata:S9 len:03 data:0000FC ! SSLex0105e: Invalid token, Line 1, Offset 11, \\x20"},
        Case{"LineFeedInsideFixedField", "S9030000FC\nS10\n",
             "enddata:S9 len:03 data:0000FC eol dataline:S1 ! SSLex0105e: Invalid token, Line 2, Offset 3, 0\\n"},
        Case{"SingleDigitBody", "S9031\n", "enddata:S9 len:03 ! SSLex0105e: Invalid token, Line 1, Offset 5, 1\\n"},
        Case{"BinaryByte", "\x80", "! SSLex0105e: Invalid token, Line 1, Offset 1, \\x80"},
        Case{"NulByte", std::string("S9030000FC\n\0", 12),
             "enddata:S9 len:03 data:0000FC eol ! SSLex0105e: Invalid token, Line 2, Offset 1, \\x00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordTokensStream, StaysEndedAfterABadCharacter) {
  SSExceptionInfo::instance().setThrow(false);
  const SSLexTable table(recordLexTable);
  const auto consumer = SSLexFileConsumer::fromBytes("x\nS9030000FC\n");
  SSLex lex(consumer, table);
  SSLexLexeme lexeme;
  EXPECT_FALSE(lex.next(lexeme));
  EXPECT_FALSE(lex.next(lexeme));
}

TEST(RecordTokensStream, StatesFollowTheRecordFields) {
  const SSLexTable table(recordLexTable);
  const auto consumer = SSLexFileConsumer::fromBytes(":0410000001020304E2\n");
  SSLex lex(consumer, table);
  const char* const kStates[] = {"intelLength", "intelAddress", "intelRecordType", "recordBody", "recordBody", "lineStart"};
  SSLexLexeme lexeme;
  for (const char* expected : kStates) {
    ASSERT_TRUE(lex.next(lexeme));
    EXPECT_STREQ(recordLexTable.lexicalStateNames[lex.state()], expected);
  }
}

}  // namespace
