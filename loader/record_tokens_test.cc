// The token stream of the record language, token by token.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lex.h"
#include "lex_file_consumer.h"
#include "lex_paths.h"
#include "record_grammar_table.h"
#include "record_tokens_table.h"

namespace {

/// Returns the tokens of `input` as "name:text" words (only "endOfLine" for a line feed), and
/// then " !" plus the lexer's error when the stream ended on a character that starts no token.
std::string tokens(const std::string& input, SSLexPath path = SSLexPath::Vector) {
  std::string out;
  const std::string error = ssLexEach(recordLexTable, input, path, [&](const SSLexLexeme& lexeme) {
    if (!out.empty()) out += ' ';
    out += record_grammar::tokenName(lexeme.token);
    if (lexeme.token != record_grammar::endOfLine) out.append(":").append(lexeme.text);
  });
  if (!error.empty()) out += (out.empty() ? "! " : " ! ") + error;
  return out;
}

struct Case {
  const char* name;
  std::string input;
  const char* expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RecordTokens : public testing::TestWithParam<Case> {};

TEST_P(RecordTokens, Stream) {
  for (const SSLexPath path : kSSLexPaths) {
    EXPECT_EQ(tokens(GetParam().input, path), GetParam().expected) << "path " << static_cast<int>(path);
  }
}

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

// The shortcuts (one-byte tokens, fixed fields tested 16 bytes at once, runs measured in bulk)
// must give exactly the tokens and errors of the DFA walk: fields and runs of every length
// around the 16-byte step, cut by the end of the text, and with a wrong byte at each position.
std::vector<std::string> shortcutCases() {
  const std::string kWrong[] = {"g", "G", "/", ":", "@", "`", "\n", " ", "S", std::string(1, '\0'), "\xFF"};
  const std::string kEnds[] = {"\n", "", "\nS1", " ", "g", "\n\n\n", "\n:00000001FF\n"};
  std::vector<std::string> inputs;
  // Data runs of every length from 0 to 40 and around 64, after each kind of record.
  for (const std::string prefix : {":10100000", "S1131000", "S30D00001000", "S903", ""}) {
    for (std::size_t n = 0; n <= 70; n = n < 40 ? n + 1 : n + 7) {
      std::string digits;
      for (std::size_t k = 0; k < n; ++k) digits += "0123456789ABCDEFabcdef"[k % 22];
      for (const std::string& end : kEnds) inputs.push_back(prefix + digits + end);
    }
  }
  // Every record line with a wrong byte at each position, and cut short at each position, alone
  // (so its fields meet the end of the text) and followed by enough text for a 16-byte test.
  for (const std::string line : {":1010000000112233445566778899AABBCCDDEEFF68", "S00600004844521B",
                                 "S107100001020304DE", "S30700012000AA55D8", "S9030000FC"}) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      for (const std::string& wrong : kWrong) {
        const std::string changed = line.substr(0, i) + wrong + line.substr(i + 1);
        inputs.push_back(changed);
        inputs.push_back(changed + "\n" + line + "\n" + line + "\n");
      }
      inputs.push_back(line.substr(0, i));
      inputs.push_back(line + "\n" + line.substr(0, i));
    }
  }
  // Blank lines and blanks between records.
  for (std::size_t n = 0; n <= 40; ++n) {
    inputs.push_back(std::string(n, '\n') + "S9030000FC\n" + std::string(n, '\n'));
    inputs.push_back(std::string(n, ' ') + "S9030000FC\n" + std::string(n, '\t') + "\n");
  }
  return inputs;
}

TEST(RecordTokensShortcuts, SameTokensAndErrorsAsTheWalk) {
  ssExpectShortcutsAgreeWithTheWalk(shortcutCases(), tokens);
}

TEST(RecordTokensShortcuts, SameTokensAndErrorsAsTheWalkOnTheFuzzCorpus) {
  std::vector<std::string> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(FUZZ_CORPUS_DIR)) {
    std::ifstream in(entry.path(), std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ssExpectShortcutsAgreeWithTheWalk(inputs, tokens);
}

// The record language keeps the lexer's shortcuts where a load spends its time: each fixed
// field is tested whole, and the data is measured as a run. A token rule that loses one (a
// field whose bytes need more ranges than the lexer tests, say) fails here.
TEST(RecordTokensShortcuts, FieldsAndTheDataRunKeepTheirShortcuts) {
  using namespace record_tokens;
  struct Case {
    LexicalState state;
    int width;
    bool run;
  };
  const Case cases[] = {{headerLength, 2, false},  {dataLength, 2, false},    {longDataLength, 2, false},
                        {intelLength, 2, false},   {endLength, 2, false},     {shortAddress, 4, false},
                        {longAddress, 8, false},   {intelAddress, 4, false},  {intelRecordType, 2, false},
                        {recordBody, 3, true}};
  for (const Case& c : cases) {
    const SSLexStartInfo& start = recordLexTable.startInfo[c.state];
    SCOPED_TRACE(recordLexTable.lexicalStateNames[c.state]);
    EXPECT_EQ(start.fieldWidth, c.width);
    EXPECT_EQ(start.runState >= 0, c.run);
    EXPECT_EQ(start.fixedRule >= 0, !c.run);
    EXPECT_EQ(start.fieldBytes.count, 3);  // [0-9A-Fa-f]
    if (c.run) {
      EXPECT_EQ(recordLexTable.stateInfo[start.runState].stayRanges.count, 3);
    }
  }
}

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
