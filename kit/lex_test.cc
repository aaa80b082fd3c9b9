// The lexer runtime and the lexer table generator, on the toy language.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <iterator>
#include <vector>

#include "lex.h"
#include "lex_file_consumer.h"
#include "lex_paths.h"
#include "toy_tokens_table.h"

namespace {

/// Returns the tokens of `input` as "number:text" words, then " !" and the error, if any.
std::string tokens(const std::string& input, SSLexPath path = SSLexPath::Vector) {
  std::string out;
  const std::string error = ssLexEach(toyLexTable, input, path, [&](const SSLexLexeme& lexeme) {
    out += std::to_string(lexeme.token) + ":" + std::string(lexeme.text) + " ";
  });
  if (!error.empty()) out += "! " + error;
  return out;
}

struct Case {
  const char* name;
  std::string input;
  const char* expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Lex : public testing::TestWithParam<Case> {};

TEST_P(Lex, Tokens) { EXPECT_EQ(tokens(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Toy, Lex,
    testing::Values(
        Case{"KeywordBeatsNameOfEqualLength", "let lettuce", "6:let 1:lettuce "},
        Case{"LongestMatch", "a=12+3;", "1:a 3:= 2:12 5:+ 2:3 4:; "},
        Case{"BoundedRepetitionSplitsLongNumbers", "123456", "2:1234 2:56 "},
        Case{"DiscardedMatchesInAnotherState", "a /* x * y **/ = 1", "1:a 3:= 2:1 "},
        Case{"UnknownCharacter", "a ? b", "1:a ! SSLex0105e: Invalid token, Line 1, Offset 3, ?"},
        Case{"ErrorPositionCountsLines", "a\n  b\n   #", "1:a 1:b ! SSLex0105e: Invalid token, Line 3, Offset 4, #"},
        Case{"UnfinishedCommentReportsWhatWasRead", "a /* b",
             "1:a ! SSLex0105e: Invalid token, Line 1, Offset 5, \\x20b\\n"},
        Case{"Empty", "", ""},
        // Runs through a self-looping state, of every length around the four-byte step.
        Case{"RunsOfEveryLength", "a ab abc abcd abcde abcdefghi", "1:a 1:ab 1:abc 1:abcd 1:abcde 1:abcdefghi "},
        Case{"RunToTheEndOfInput", "abcdefg", "1:abcdefg "},
        Case{"RunStopsAtAByteOutsideTheLoop", "abcdefgh+1", "1:abcdefgh 5:+ 2:1 "},
        Case{"RunInsideAStateThatDoesNotAccept", "/*" + std::string(1001, 'x') + "*/a", "1:a "},
        Case{"FixedField", "a=$12aF;", "1:a 3:= 7:12aF 4:; "},
        Case{"FixedFieldEndsAfterItsWidth", "$123456", "7:1234 2:56 "},
        Case{"FixedFieldCutShort", "$12;", "! SSLex0105e: Invalid token, Line 1, Offset 2, 12;"},
        Case{"Run", "a=@00112233445566778899aabbccddeeff0;", "1:a 3:= 8:00112233445566778899aabbccddeeff0 4:; "},
        Case{"RunTooShort", "@1;", "! SSLex0105e: Invalid token, Line 1, Offset 2, 1;"}),
    [](const auto& info) { return std::string(info.param.name); });

// The shortcuts (one-byte tokens, fixed fields tested 16 bytes at once, runs measured in bulk)
// give exactly the tokens and errors of the DFA walk: fields and runs of every length around the
// 16-byte step, cut by the end of the text, and with a wrong byte at each position.
TEST(LexShortcuts, SameTokensAndErrorsAsTheWalk) {
  const std::string kWrong[] = {"g", "G", "/", ":", "@", "`", "\n", " ", "$", std::string(1, '\0'), "\xFF"};
  const std::string kEnds[] = {";", "", " ", "g", "\n\n", "+1;", "$1234"};
  std::vector<std::string> inputs;
  for (std::size_t n = 0; n <= 70; n = n < 40 ? n + 1 : n + 7) {
    std::string digits;
    for (std::size_t k = 0; k < n; ++k) digits += "0123456789ABCDEFabcdef"[k % 22];
    for (const std::string& end : kEnds) {
      for (const char* prefix : {"@", "$", "a=@", "a=$", ""}) inputs.push_back(prefix + digits + end);
    }
  }
  for (const std::string statement : {"a=$12aF;", "let b=@0123456789abcdefABCDEF0123456789;", "c=12+3;"}) {
    for (std::size_t i = 0; i < statement.size(); ++i) {
      for (const std::string& wrong : kWrong) {
        const std::string changed = statement.substr(0, i) + wrong + statement.substr(i + 1);
        inputs.push_back(changed);
        inputs.push_back(changed + statement + statement);
      }
      inputs.push_back(statement.substr(0, i));
      inputs.push_back(statement + statement.substr(0, i));
    }
  }
  ssExpectShortcutsAgreeWithTheWalk(inputs, tokens);
}

// Which shortcuts each lexical state takes is derived from its rules; the toy language keeps a
// fixed field and a run, and the generated header says so.
TEST(LexShortcuts, TheToyLanguageKeepsItsFieldAndRun) {
  const SSLexStartInfo& hex = toyLexTable.startInfo[toy_tokens::hex];
  EXPECT_EQ(hex.fieldWidth, 4);
  EXPECT_GE(hex.fixedRule, 0);
  EXPECT_EQ(hex.fieldBytes.count, 3);
  const SSLexStartInfo& data = toyLexTable.startInfo[toy_tokens::data];
  EXPECT_EQ(data.fieldWidth, 3);  // two digits, then the state that loops on them
  EXPECT_GE(data.runState, 0);
  EXPECT_EQ(data.fieldBytes.count, 3);
  EXPECT_EQ(toyLexTable.startInfo[toy_tokens::code].fieldWidth, 0);

  std::ifstream header(TOY_TOKENS_HEADER);
  const std::string text{std::istreambuf_iterator<char>(header), std::istreambuf_iterator<char>()};
  EXPECT_NE(text.find("  /// shortcuts: fixed field of 4 bytes [0-9A-Fa-f]\n  hex = "), std::string::npos) << text;
  EXPECT_NE(text.find("  /// shortcuts: run of [0-9A-Fa-f] from 3 bytes\n  data = "), std::string::npos) << text;
  EXPECT_NE(text.find("// Generated by lexgen from toy_tokens.lex."), std::string::npos);
}

TEST(LexErrors, ThrownWhenTheThrowSwitchIsOn) {
  SSExceptionInfo::instance().setThrow(true);
  const SSLexTable table(toyLexTable);
  const auto consumer = SSLexFileConsumer::fromBytes("?");
  SSLex lex(consumer, table);
  SSLexLexeme lexeme;
  EXPECT_THROW(lex.next(lexeme), SSException);
  SSExceptionInfo::instance().setThrow(false);
  EXPECT_TRUE(lex.error().failed());
  EXPECT_FALSE(lex.next(lexeme));
}

TEST(LexTable, InconsistentTableIsRefused) {
  SSExceptionInfo::instance().setThrow(false);
  SSLexTableData broken = toyLexTable;
  const std::int32_t badStart[] = {broken.dfaStateCount, 0};
  broken.startState = badStart;
  const SSLexTable table(broken);
  EXPECT_FALSE(table.valid());
  EXPECT_EQ(table.error().text(), "SSLex0103e: Invalid lexer table");
  const auto consumer = SSLexFileConsumer::fromBytes("a");
  SSLex lex(consumer, table);
  SSLexLexeme lexeme;
  EXPECT_FALSE(lex.next(lexeme));
}

struct TextCase {
  const char* name;
  std::string raw;
  std::string text;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class FileText : public testing::TestWithParam<TextCase> {};

TEST_P(FileText, PreparedLikeTheFileReader) {
  // The same rules hold for text read from a file and for text given directly.
  const auto path = std::filesystem::temp_directory_path() / ("sskit-text-" + std::to_string(::getpid()));
  std::ofstream(path, std::ios::binary) << GetParam().raw;
  SSExceptionInfo::instance().setThrow(false);
  const SSLexFileConsumer fromFile(path.string().c_str());
  std::filesystem::remove(path);
  EXPECT_EQ(fromFile.text(), GetParam().text);
  EXPECT_EQ(SSLexFileConsumer::fromBytes(GetParam().raw).text(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Text, FileText,
    testing::Values(TextCase{"CarriageReturnsDropped", "a\r\nb\rc\r\n", "a\nbc\n"},
                    TextCase{"RunsOfCarriageReturnsDropped", "\r\rab\r\r\r\ncd\r", "ab\ncd\n"},
                    TextCase{"EndOfTextCharacterCuts", "a\n\x1A" "b\n", "a\n"},
                    TextCase{"LastLineCompleted", "a\nb", "a\nb\n"},
                    TextCase{"OnlyCarriageReturnsLeaveNothing", "\r\r", ""},
                    TextCase{"BytesKeptAsTheyAre", std::string("\0\xFF\n", 3), std::string("\0\xFF\n", 3)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
