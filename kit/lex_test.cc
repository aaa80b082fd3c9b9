// The lexer runtime and the lexer table generator, on the toy language.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "lex.h"
#include "lex_file_consumer.h"
#include "toy_tokens_table.h"

namespace {

/// Returns the tokens of `input` as "number:text" words, then " !" and the error, if any.
std::string tokens(const std::string& input) {
  SSExceptionInfo::instance().setThrow(false);
  const SSLexTable table(toyLexTable);
  const auto consumer = SSLexFileConsumer::fromBytes(input);
  SSLex lex(consumer, table);
  std::string out;
  for (SSLexLexeme lexeme; lex.next(lexeme);) {
    out += std::to_string(lexeme.token) + ":" + std::string(lexeme.text) + " ";
  }
  if (lex.error().failed()) out += "! " + lex.error().text();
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
        Case{"RunInsideAStateThatDoesNotAccept", "/*" + std::string(1001, 'x') + "*/a", "1:a "}),
    [](const auto& info) { return std::string(info.param.name); });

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
                    TextCase{"EndOfTextCharacterCuts", "a\n\x1A" "b\n", "a\n"},
                    TextCase{"LastLineCompleted", "a\nb", "a\nb\n"},
                    TextCase{"OnlyCarriageReturnsLeaveNothing", "\r\r", ""},
                    TextCase{"BytesKeptAsTheyAre", std::string("\0\xFF\n", 3), std::string("\0\xFF\n", 3)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
