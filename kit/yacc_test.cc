// The LALR(1) driver and the parser table generator, on the toy language.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lex.h"
#include "lex_file_consumer.h"
#include "toy_tables.h"
#include "yacc.h"

namespace {

/// Logs every reduction and, for assignments, the assigned name read through its element.
class ToyParser : public SSYacc {
 public:
  using SSYacc::SSYacc;
  std::vector<int> reductions;
  std::vector<std::string> assigned;
  int stopAt = -1;  ///< A production whose reduction returns none.

 protected:
  SSYaccStackElement* reduce(std::int32_t production, std::int32_t) override {
    reductions.push_back(production);
    if (production == stopAt) return nullptr;
    if (production == 5) assigned.emplace_back(elementFromProduction(0)->lexeme.text);
    if (production == 4) assigned.emplace_back(elementFromProduction(1)->lexeme.text);
    return stackElement();
  }
};

struct Outcome {
  int result;
  std::vector<int> reductions;
  std::vector<std::string> assigned;
  std::string error;
};

Outcome parse(const std::string& input, int stopAt = -1) {
  SSExceptionInfo::instance().setThrow(false);
  const SSYaccTable parserTable(toyParseTable);
  const SSLexTable lexTable(toyLexTable);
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
  const Outcome got = parse(GetParam().input);
  const Outcome& want = GetParam().expected;
  EXPECT_EQ(got.result, want.result);
  EXPECT_EQ(got.reductions, want.reductions);
  EXPECT_EQ(got.assigned, want.assigned);
  EXPECT_EQ(got.error, want.error);
}

const std::string kEof = "SSYacc0106e: Error token failed, eof";

INSTANTIATE_TEST_SUITE_P(
    Toy, Yacc,
    testing::Values(
        Case{"Accepted", "a = 1 + 2; let b = 3;", {0, {8, 7, 5, 3, 8, 4, 2, 1}, {"a", "b"}, ""}},
        // The error token is shifted where the statement began; the rest of the statement is lost.
        Case{"RecoveryPopsBackToTheStatement", "a = 1 + ; b = 2;", {1, {8, 6, 3, 8, 5, 2, 1}, {"b"}, ""}},
        // With no default reductions the error is found before "1" is reduced.
        Case{"RecoveryDiscardsTokensUpToTheSyncToken", "a = 1 2 3 = ; b = 2;",
             {1, {6, 3, 8, 5, 2, 1}, {"b"}, ""}},
        Case{"InputEndsDuringRecovery", "a = 1; b = 2", {1, {8, 5, 3}, {"a"}, kEof}},
        Case{"NoTokenAtAll", "", {1, {}, {}, kEof}},
        Case{"LexerStopIsEndOfInput", "a = 1; ? b = 2;", {0, {8, 5, 3, 1}, {"a"}, ""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(YaccReduce, NoneStopsTheParseWithoutAText) {
  const Outcome got = parse("a = 1; b = 2;", 3);
  EXPECT_EQ(got.result, 1);
  EXPECT_EQ(got.reductions, (std::vector<int>{8, 5, 3}));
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
  EXPECT_GE(table.column(toy_tokens::LET), 0);
  EXPECT_GE(table.column(kSSYaccEofToken), 0);
  EXPECT_GE(table.column(kSSYaccErrorToken), 0);
  EXPECT_EQ(table.column(99), -1);
  EXPECT_EQ(toyParseTable.productionCount, 9);
}

}  // namespace
