// The LALR(1) driver and the parser table generator, on the toy language.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "lex.h"
#include "lex_file_consumer.h"
#include "table_image.h"
#include "toy_grammar_grown_table.h"
#include "toy_grammar_table.h"
#include "toy_tokens_table.h"
#include "yacc.h"

namespace {

/// Logs every reduction and, for assignments, the assigned name read through its element.
/// `Production` is the generated enum of the grammar whose table the parser runs.
template <typename Production>
class NamedToyParser : public SSYacc {
 public:
  using SSYacc::SSYacc;
  std::vector<int> reductions;
  std::vector<std::string> assigned;
  int stopAt = -1;  ///< A production whose reduction returns none.

 protected:
  SSYaccStackElement* reduce(std::int32_t production, std::int32_t) override {
    reductions.push_back(production);
    if (production == stopAt) return nullptr;
    switch (production) {
      case Production::statement_ID_ASSIGN_sum_SEMI:
        assigned.emplace_back(elementFromProduction(0)->lexeme.text);
        break;
      case Production::statement_LET_ID_ASSIGN_sum_SEMI:
        assigned.emplace_back(elementFromProduction(1)->lexeme.text);
        break;
      default:
        break;
    }
    return stackElement();
  }
};

using ToyParser = NamedToyParser<toy_grammar::Production>;

struct Outcome {
  int result;
  std::vector<int> reductions;
  std::vector<std::string> assigned;
  std::string error;
};

/// Where a parse takes its tables from: the compiled arrays, or their images (table_image.h).
enum class Tables { Compiled, Images };

Outcome parse(const std::string& input, int stopAt = -1, Tables from = Tables::Compiled) {
  SSExceptionInfo::instance().setThrow(false);
  const std::vector<std::uint8_t> parseBytes = ssYaccTableImage(toyParseTable);
  const std::vector<std::uint8_t> lexBytes = ssLexTableImage(toyLexTable);
  const SSYaccTableImage parseImage(parseBytes, "2");
  const SSLexTableImage lexImage(lexBytes, "1");
  const SSYaccTable parserTable(from == Tables::Images ? parseImage.data() : toyParseTable);
  const SSLexTable lexTable(from == Tables::Images ? lexImage.data() : toyLexTable);
  const auto consumer = SSLexFileConsumer::fromBytes(input);
  SSLex lex(consumer, lexTable);
  ToyParser parser(lex, parserTable);
  parser.stopAt = stopAt;
  const int result = parser.parse();
  return {result, parser.reductions, parser.assigned, parser.error().text()};
}

struct Case {
  const char* name;
  std::string input;
  Outcome expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Yacc : public testing::TestWithParam<Case> {};

TEST_P(Yacc, Parse) {
  for (const Tables from : {Tables::Compiled, Tables::Images}) {
    SCOPED_TRACE(from == Tables::Images ? "tables read from their images" : "compiled tables");
    const Outcome got = parse(GetParam().input, -1, from);
    const Outcome& want = GetParam().expected;
    EXPECT_EQ(got.result, want.result);
    EXPECT_EQ(got.reductions, want.reductions);
    EXPECT_EQ(got.assigned, want.assigned);
    EXPECT_EQ(got.error, want.error);
  }
}

const std::string kEof = "SSYacc0106e: Error token failed, eof";

// The toy productions, by the names generated from their rules.
constexpr int kProgram = toy_grammar::program_statements;
constexpr int kFirstStatement = toy_grammar::statements_statement;
constexpr int kNextStatement = toy_grammar::statements_statements_statement;
constexpr int kLet = toy_grammar::statement_LET_ID_ASSIGN_sum_SEMI;
constexpr int kAssign = toy_grammar::statement_ID_ASSIGN_sum_SEMI;
constexpr int kRecovered = toy_grammar::statement_error_SEMI;
constexpr int kSum = toy_grammar::sum_sum_PLUS_NUM;
constexpr int kNum = toy_grammar::sum_NUM;

INSTANTIATE_TEST_SUITE_P(
    Toy, Yacc,
    testing::Values(
        Case{"Accepted", "a = 1 + 2; let b = 3;",
             {0, {kNum, kSum, kAssign, kFirstStatement, kNum, kLet, kNextStatement, kProgram}, {"a", "b"}, ""}},
        // The error token is shifted where the statement began; the rest of the statement is lost.
        Case{"RecoveryPopsBackToTheStatement", "a = 1 + ; b = 2;",
             {1, {kNum, kRecovered, kFirstStatement, kNum, kAssign, kNextStatement, kProgram}, {"b"}, ""}},
        // With no default reductions the error is found before "1" is reduced.
        Case{"RecoveryDiscardsTokensUpToTheSyncToken", "a = 1 2 3 = ; b = 2;",
             {1, {kRecovered, kFirstStatement, kNum, kAssign, kNextStatement, kProgram}, {"b"}, ""}},
        Case{"InputEndsDuringRecovery", "a = 1; b = 2", {1, {kNum, kAssign, kFirstStatement}, {"a"}, kEof}},
        Case{"NoTokenAtAll", "", {1, {}, {}, kEof}},
        Case{"LexerStopIsEndOfInput", "a = 1; ? b = 2;",
             {0, {kNum, kAssign, kFirstStatement, kProgram}, {"a"}, ""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(YaccReduce, NoneStopsTheParseWithoutAText) {
  const Outcome got = parse("a = 1; b = 2;", kFirstStatement);
  EXPECT_EQ(got.result, 1);
  EXPECT_EQ(got.reductions, (std::vector<int>{kNum, kAssign, kFirstStatement}));
  EXPECT_EQ(got.error, "");
}

TEST(YaccTable, InconsistentTableIsRefused) {
  SSExceptionInfo::instance().setThrow(false);
  SSYaccTableData broken = toyParseTable;
  const std::int32_t badLength[] = {2, 1, 2, 1, 5, 4, 2, 3, -1};
  broken.productionLength = badLength;
  const SSYaccTable table(broken);
  EXPECT_FALSE(table.valid());
  const SSLexTable lexTable(toyLexTable);
  const auto consumer = SSLexFileConsumer::fromBytes("a = 1;");
  SSLex lex(consumer, lexTable);
  ToyParser parser(lex, table);
  EXPECT_EQ(parser.parse(), 1);
  EXPECT_EQ(parser.error().text(), "SSYacc0101e: Invalid parser table");
}

TEST(YaccTable, TokenNumbersComeFromTheGrammar) {
  const SSYaccTable table(toyParseTable);
  EXPECT_GE(table.column(toy_grammar::LET), 0);
  EXPECT_GE(table.column(kSSYaccEofToken), 0);
  EXPECT_GE(table.column(kSSYaccErrorToken), 0);
  EXPECT_EQ(table.column(99), -1);
  EXPECT_EQ(toyParseTable.productionCount, 9);
}

// The same toy grammar with one rule ("statement: ID SEMI") inserted before the assignments:
// every production after it moves up by one, and the actions keyed by name still run for the
// same rules.
TEST(YaccNames, FollowTheRuleNotItsPosition) {
  using Grown = toy_grammar_grown::Production;
  EXPECT_EQ(Grown::statement_ID_SEMI, toy_grammar::statement_LET_ID_ASSIGN_sum_SEMI);
  EXPECT_EQ(Grown::statement_LET_ID_ASSIGN_sum_SEMI, toy_grammar::statement_LET_ID_ASSIGN_sum_SEMI + 1);
  EXPECT_EQ(Grown::sum_NUM, toy_grammar::sum_NUM + 1);
  EXPECT_EQ(toyGrownParseTable.productionCount, toyParseTable.productionCount + 1);

  SSExceptionInfo::instance().setThrow(false);
  const std::string input = "a = 1 + 2; let b = 3; c;";
  const SSYaccTable grownTable(toyGrownParseTable);
  const SSLexTable lexTable(toyLexTable);
  const auto consumer = SSLexFileConsumer::fromBytes(input);
  SSLex lex(consumer, lexTable);
  NamedToyParser<Grown> grown(lex, grownTable);
  EXPECT_EQ(grown.parse(), 0);
  EXPECT_EQ(grown.assigned, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(grown.error().text(), "");

  // The original grammar has no rule for "c;": it recovers there and assigns the same names.
  const Outcome original = parse(input);
  EXPECT_EQ(original.assigned, grown.assigned);
  EXPECT_EQ(original.result, 1);
}

/// The toy parser with a shortcut after each statement: a run of plain assignments ("x = 1; ")
/// is read from the text directly, its names assigned without any reduction.
class ShortcutToyParser : public ToyParser {
 public:
  explicit ShortcutToyParser(SSLex& lex, const SSYaccTable& table) : ToyParser(lex, table) {
    setShortcutAfter(kFirstStatement);
    setShortcutAfter(kNextStatement);
  }

 protected:
  bool shortcut(const SSLexLexeme& lookahead) override {
    const std::string_view text = lexer().text();
    std::size_t at = lookahead.offset;
    static const std::regex kPlain("([a-z]+) = [0-9]; *");
    std::cmatch match;
    while (std::regex_search(text.data() + at, text.data() + text.size(), match, kPlain,
                             std::regex_constants::match_continuous)) {
      assigned.push_back(match[1].str() + "!");
      at += static_cast<std::size_t>(match.length(0));
    }
    return at != lookahead.offset && lexer().resume(at, toy_tokens::code);
  }
};

struct ShortcutCase {
  const char* name;
  std::string input;
  std::vector<int> reductions;
  std::vector<std::string> assigned;  ///< "!" marks those the shortcut took
  std::string lexError;
  int result;
};

void PrintTo(const ShortcutCase& c, std::ostream* os) { *os << c.name; }

class YaccShortcut : public testing::TestWithParam<ShortcutCase> {};

TEST_P(YaccShortcut, TakesOnlyWhatItReadsAndTheParseGoesOnAfterIt) {
  const ShortcutCase& c = GetParam();
  SSExceptionInfo::instance().setThrow(false);
  const SSYaccTable parserTable(toyParseTable);
  const SSLexTable lexTable(toyLexTable);
  const auto consumer = SSLexFileConsumer::fromBytes(c.input);
  SSLex lex(consumer, lexTable);
  ShortcutToyParser parser(lex, parserTable);
  EXPECT_EQ(parser.parse(), c.result);
  EXPECT_EQ(parser.reductions, c.reductions);
  EXPECT_EQ(parser.assigned, c.assigned);
  EXPECT_EQ(lex.error().text(), c.lexError);
  // Without the shortcut the same names are assigned.
  const Outcome plain = parse(c.input);
  std::vector<std::string> names = c.assigned;
  for (std::string& name : names) {
    if (name.back() == '!') name.pop_back();
  }
  EXPECT_EQ(plain.assigned, names);
}

INSTANTIATE_TEST_SUITE_P(
    Toy, YaccShortcut,
    testing::Values(
        // The first statement is parsed: the shortcut is offered only after a reduction.
        ShortcutCase{"TakesARunToTheEnd", "a = 1; b = 2; c = 3;", {kNum, kAssign, kFirstStatement, kProgram},
                     {"a", "b!", "c!"}, "", 0},
        ShortcutCase{"DeclinedStatementIsParsedThenOfferedAgain", "a = 1; b = 2 + 3; c = 4; let d = 5;",
                     {kNum, kAssign, kFirstStatement, kNum, kSum, kAssign, kNextStatement, kNum, kLet,
                      kNextStatement, kProgram},
                     {"a", "b", "c!", "d"}, "", 0},
        // The lexer fails after the run: its error is where the walk would have met it.
        ShortcutCase{"LexerErrorAfterTheRun", "a = 1;\nb = 2; ?", {kNum, kAssign, kFirstStatement, kProgram},
                     {"a", "b!"}, "SSLex0105e: Invalid token, Line 2, Offset 8, ?", 0},
        ShortcutCase{"IncompleteStatementLeftToTheParser", "a = 1; b = 2", {kNum, kAssign, kFirstStatement},
                     {"a"}, "", 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
