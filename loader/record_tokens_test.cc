// The token stream of the record language, token by token.
#include <gtest/gtest.h>

#include <string>

#include "lex.h"
#include "lex_file_consumer.h"
#include "record_grammar_table.h"
#include "record_tokens_table.h"

namespace {

/// Returns the tokens of `input` as "name:text" words (only "endOfLine" for a line feed), and
/// then " !" plus the lexer's error when the stream ended on a character that starts no token.
std::string tokens(const std::string& input) {
  SSExceptionInfo::instance().setThrow(false);
  const SSLexTable table(recordLexTable);
  const auto consumer = SSLexFileConsumer::fromBytes(input);
  SSLex lex(consumer, table);
  std::string out;
  for (SSLexLexeme lexeme; lex.next(lexeme);) {
    if (!out.empty()) out += ' ';
    out += record_grammar::tokenName(lexeme.token);
    if (lexeme.token != record_grammar::endOfLine) out += ":" + std::string(lexeme.text);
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
        Case{"S0", "S00600004844521B\n", "header:S0 linelength:06 hexaddress:0000 hexdata:4844521B endOfLine"},
        Case{"S1", "S107100001020304DE\n", "dataline:S1 linelength:07 hexaddress:1000 hexdata:01020304DE endOfLine"},
        Case{"S3", "S30700012000AA55D8\n",
             "longdataline:S3 linelength:07 longhexaddress:00012000 hexdata:AA55D8 endOfLine"},
        Case{"S9", "S9030000FC\n", "enddata:S9 linelength:03 hexdata:0000FC endOfLine"},
        Case{"S7", "S70500000000FA\n", "enddata:S7 linelength:05 hexdata:00000000FA endOfLine"},
        Case{"CountAndEndRecords", "S5030001FB\nS604000001FA\nS804000000FB\n",
             "enddata:S5 linelength:03 hexdata:0001FB endOfLine enddata:S6 linelength:04 hexdata:000001FA endOfLine "
             "enddata:S8 linelength:04 hexdata:000000FB endOfLine"},
        Case{"IntelData", ":0410000001020304E2\n",
             "inteldataline:: linelength:04 intelhexaddress:1000 recordtype:00 hexdata:01020304E2 endOfLine"},
        Case{"IntelEnd", ":00000001FF\n",
             "inteldataline:: linelength:00 intelhexaddress:0000 recordtype:01 hexdata:FF endOfLine"},
        Case{"LowerCaseHex", "S107abcd0102fe0a\n",
             "dataline:S1 linelength:07 hexaddress:abcd hexdata:0102fe0a endOfLine"},
        Case{"OddDigitCount", "S1071000123456789\n",
             "dataline:S1 linelength:07 hexaddress:1000 hexdata:123456789 endOfLine"},
        Case{"NothingBehindFixedFields", "S1071000\n:00000001\n",
             "dataline:S1 linelength:07 hexaddress:1000 endOfLine "
             "inteldataline:: linelength:00 intelhexaddress:0000 recordtype:01 endOfLine"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Text, RecordTokens,
    testing::Values(
        Case{"CrLfSameAsLf", "S9030000FC\r\n\r\n", "enddata:S9 linelength:03 hexdata:0000FC endOfLine endOfLine"},
        Case{"CarriageReturnInsideFieldJoinsDigits", "S9030\r000FC\n",
             "enddata:S9 linelength:03 hexdata:0000FC endOfLine"},
        Case{"EndOfTextCharacterEndsInput", "S9030000FC\n\x1AS9030000FC\n",
             "enddata:S9 linelength:03 hexdata:0000FC endOfLine"},
        Case{"BlanksBeforeMarkerSkipped", " \t S9030000FC\n", "enddata:S9 linelength:03 hexdata:0000FC endOfLine"},
        Case{"BlankLinesGiveOneEndOfLineEach", "\n \t\n", "endOfLine endOfLine"},
        // A last line without a line feed is completed, so it ends like every other line.
        Case{"LastLineWithoutLineFeed", "S9030000FC", "enddata:S9 linelength:03 hexdata:0000FC endOfLine"},
        Case{"EmptyInput", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    StreamEnds, RecordTokens,
    testing::Values(
        Case{"LowerCaseS", "S9030000FC\ns9030000FC\n",
             "enddata:S9 linelength:03 hexdata:0000FC endOfLine ! SSLex0105e: Invalid token, Line 2, Offset 1, s"},
        Case{"S2Record", "S2080100000102035D\n", "! SSLex0105e: Invalid token, Line 1, Offset 1, S2"},
        Case{"S4Record", "S4030000FC\n", "! SSLex0105e: Invalid token, Line 1, Offset 1, S4"},
        Case{"BlankBetweenFields", "S107 1000\n",
             "dataline:S1 linelength:07 ! SSLex0105e: Invalid token, Line 1, Offset 5, \\x20"},
        Case{"BlankAfterLastDigit", "S9030000FC \n",
             "enddata:S9 linelength:03 hexdata:0000FC ! SSLex0105e: Invalid token, Line 1, Offset 11, \\x20"},
        Case{"LineFeedInsideFixedField", "S9030000FC\nS10\n",
             "enddata:S9 linelength:03 hexdata:0000FC endOfLine dataline:S1 "
             "! SSLex0105e: Invalid token, Line 2, Offset 3, 0\\n"},
        Case{"SingleDigitBody", "S9031\n",
             "enddata:S9 linelength:03 ! SSLex0105e: Invalid token, Line 1, Offset 5, 1\\n"},
        Case{"BinaryByte", "\x80", "! SSLex0105e: Invalid token, Line 1, Offset 1, \\x80"},
        Case{"NulByte", std::string("S9030000FC\n\0", 12),
             "enddata:S9 linelength:03 hexdata:0000FC endOfLine "
             "! SSLex0105e: Invalid token, Line 2, Offset 1, \\x00"}),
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
