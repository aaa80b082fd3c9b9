// The record grammar: which productions are reduced, in which order, and how the parser
// recovers from a line that does not fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "lex.h"
#include "lex_file_consumer.h"
#include "record_actions.h"
#include "record_grammar_table.h"
#include "record_tokens_table.h"
#include "yacc.h"

namespace {

/// Records the production of every reduction instead of acting on it.
class RecordingParser : public SSYacc {
 public:
  using SSYacc::SSYacc;
  std::vector<int> reductions;

 protected:
  SSYaccStackElement* reduce(std::int32_t production, std::int32_t) override {
    reductions.push_back(production);
    return stackElement();
  }
};

struct Outcome {
  int result;
  std::vector<int> reductions;
  std::string error;
};

/// Parses `input` with the record tables through a `Parser`; returns what `inspect` makes of
/// the parse's result, the parser and the lexer.
template <typename Parser, typename Inspect>
auto parseWith(const std::string& input, Inspect inspect) {
  SSExceptionInfo::instance().setThrow(false);
  const SSYaccTable parserTable(recordParseTable);
  const SSLexTable lexTable(recordLexTable);
  const auto consumer = SSLexFileConsumer::fromBytes(input);
  SSLex lex(consumer, lexTable);
  Parser parser(lex, parserTable);
  const int result = parser.parse();
  return inspect(result, parser, lex);
}

Outcome parse(const std::string& input) {
  return parseWith<RecordingParser>(input, [](int result, const RecordingParser& parser, const SSLex&) {
    return Outcome{result, parser.reductions, parser.error().text()};
  });
}

// The productions of the record grammar, by the names generated from their rules.
using namespace record_grammar;
constexpr int kFile = hexfile_hexlines;
constexpr int kFirstLine = hexlines_hexline;
constexpr int kNextLine = hexlines_hexlines_hexline;
constexpr int kS0Line = hexline_header_linelength_hexaddress_hexdata_endOfLine;
constexpr int kS1Line = hexline_dataline_linelength_hexaddress_hexdata_endOfLine;
constexpr int kS3Line = hexline_longdataline_linelength_longhexaddress_hexdata_endOfLine;
constexpr int kIntelLine = hexline_inteldataline_linelength_intelhexaddress_recordtype_hexdata_endOfLine;
constexpr int kEndLine = hexline_enddata_linelength_hexdata_endOfLine;
constexpr int kErrorLine = hexline_error_endOfLine;
constexpr int kEmptyLine = hexline_endOfLine;

const std::string kS1 = "S107100001020304DE\n";
const std::string kS9 = "S9030000FC\n";
const std::string kS0 = "S00600004844521B\n";
const std::string kIntel = ":0410000001020304E2\n";
const std::string kEof = "SSYacc0106e: Error token failed, eof";

struct Case {
  const char* name;
  std::string input;
  Outcome expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RecordGrammar : public testing::TestWithParam<Case> {};

TEST_P(RecordGrammar, Reductions) {
  const Outcome got = parse(GetParam().input);
  const Outcome& want = GetParam().expected;
  EXPECT_EQ(got.result, want.result);
  EXPECT_EQ(got.reductions, want.reductions);
  EXPECT_EQ(got.error, want.error);
}

INSTANTIATE_TEST_SUITE_P(
    Accepted, RecordGrammar,
    testing::Values(
        Case{"OneDataLine", kS1, {0, {kS1Line, kFirstLine, kFile}, ""}},
        Case{"HeaderDataEnd", kS0 + kS1 + kS1 + kS9,
             {0, {kS0Line, kFirstLine, kS1Line, kNextLine, kS1Line, kNextLine, kEndLine, kNextLine, kFile}, ""}},
        Case{"OnlyALineFeed", "\n", {0, {kEmptyLine, kFirstLine, kFile}, ""}},
        Case{"DataAfterEndRecord", kS9 + kS1 + kS1,
             {0, {kEndLine, kFirstLine, kS1Line, kNextLine, kS1Line, kNextLine, kFile}, ""}},
        Case{"IntelAndSRecordsMixed", kIntel + kS1 + "S30700012000AA55D8\n",
             {0, {kIntelLine, kFirstLine, kS1Line, kNextLine, kS3Line, kNextLine, kFile}, ""}},
        // The lexer stops at the start of a line: taken as the end of input.
        Case{"BadCharacterAtLineStart", kS1 + "x" + kS1, {0, {kS1Line, kFirstLine, kFile}, ""}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Recovery, RecordGrammar,
    testing::Values(
        Case{"EmptyInput", "", {1, {}, kEof}},
        // A record with nothing behind its fixed fields: recovery shifts its line feed, and the
        // error rule is reduced on the next token. With an action that does not stop the parse,
        // the rest is parsed on and the parse answers 1 for the syntax error.
        Case{"RecordWithoutData", kS9 + "S1071000\n" + kS1,
             {1, {kEndLine, kFirstLine, kErrorLine, kNextLine, kS1Line, kNextLine, kFile}, ""}},
        Case{"RecordWithoutDataLast", "S1071000\n", {1, {kErrorLine, kFirstLine, kFile}, ""}},
        Case{"BadCharacterInsideLine", kS1 + "S107 1000\n", {1, {kS1Line, kFirstLine}, kEof}},
        Case{"LineCutInFixedField", kS1 + "S10", {1, {kS1Line, kFirstLine}, kEof}}),
    [](const auto& info) { return std::string(info.param.name); });

/// Records its reductions like RecordingParser, but declares the productions without action
/// that the record actions declare, so that the parser may pass over runs of blank lines.
class SkippingParser : public RecordingParser {
 public:
  SkippingParser(SSLex& lex, const SSYaccTable& table) : RecordingParser(lex, table) {
    for (const std::int32_t production : AYaccClass::productionsWithoutAction(recordParseTable.productionCount)) setWithoutAction(production);
  }
};

/// The record actions, counting the reductions they are called for.
class CountingRecordParser : public AYaccClass {
 public:
  CountingRecordParser(SSLex& lex, const SSYaccTable& table) : AYaccClass(lex, table, image().data()) {}
  std::size_t reductions = 0;

 protected:
  SSYaccStackElement* reduce(std::int32_t production, std::int32_t size) override {
    ++reductions;
    return AYaccClass::reduce(production, size);
  }

 private:
  static std::vector<unsigned char>& image() {
    static std::vector<unsigned char> bytes(quarnel::kImageSize, 0xFF);
    return bytes;
  }
};

// A long run of blank lines is passed over in a few steps by the real record actions: each
// production of a blank line is one they leave alone. A blank-line production given an action
// (or one whose missing action went unnoticed) would cost a reduction or two per line.
TEST(RecordGrammarBlankLines, TheRecordActionsPassOverALongRun) {
  constexpr std::size_t kLines = 100000;
  for (const std::string& input : {std::string(kLines, '\n') + kS1, kS1 + std::string(kLines, '\n') + kS1}) {
    const std::size_t reductions =
        parseWith<CountingRecordParser>(input, [](int result, const CountingRecordParser& parser, const SSLex&) {
          EXPECT_EQ(result, 0);
          return parser.reductions;
        });
    EXPECT_LT(reductions, 20u) << "blank lines are parsed one by one";
  }
}

/// The outcome of parsing `input` through `Parser`, with the lexer's error, keeping only the
/// reductions that have an action.
template <typename Parser>
Outcome parseKeepingActions(const std::string& input, std::size_t* reductionCount) {
  return parseWith<Parser>(input, [&](int result, const Parser& parser, const SSLex& lex) {
    Outcome outcome{result, {}, parser.error().text() + "|" + lex.error().text()};
    const std::vector<std::int32_t> without = AYaccClass::productionsWithoutAction(recordParseTable.productionCount);
    for (const int p : parser.reductions) {
      if (std::find(std::begin(without), std::end(without), p) == std::end(without)) outcome.reductions.push_back(p);
    }
    *reductionCount = parser.reductions.size();
    return outcome;
  });
}

TEST(RecordGrammarBlankLines, RunsPassedOverGiveTheSameParse) {
  for (const std::size_t n : {1, 2, 3, 16, 17, 100}) {
    const std::string blanks(n, '\n');
    for (const std::string& input :
         {blanks, blanks + kS1, kS1 + blanks + kS1 + blanks, blanks + "S1071000\n" + blanks + kS1,
          kS1 + blanks + "S107100001", kS1 + blanks + "x\n", blanks + " \n" + blanks + kS9, kS9 + blanks + "\t"}) {
      std::size_t every = 0, skipping = 0;
      const Outcome want = parseKeepingActions<RecordingParser>(input, &every);
      const Outcome got = parseKeepingActions<SkippingParser>(input, &skipping);
      EXPECT_EQ(got.result, want.result) << testing::PrintToString(input);
      EXPECT_EQ(got.reductions, want.reductions) << testing::PrintToString(input);
      EXPECT_EQ(got.error, want.error) << testing::PrintToString(input);
      if (n == 100) {
        EXPECT_LT(skipping + 150, every) << "run not passed over: " << testing::PrintToString(input);
      }
    }
  }
}

TEST(RecordGrammarElements, IndexOutsideTheProductionIsRecorded) {
  class Probe : public SSYacc {
   public:
    using SSYacc::SSYacc;
    std::string fields;

   protected:
    SSYaccStackElement* reduce(std::int32_t production, std::int32_t size) override {
      if (production == kIntelLine) {
        for (int i = 0; i < size; ++i) fields += std::string(elementFromProduction(i)->lexeme.text) + "|";
        if (elementFromProduction(size) != nullptr) fields += "?";
      }
      return stackElement();
    }
  };
  parseWith<Probe>(kIntel, [](int result, const Probe& parser, const SSLex&) {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(parser.fields, ":|04|1000|00|01020304E2|\n|");
    EXPECT_EQ(parser.error().text(), "SSYacc0108e: Invalid index on elementFromProduction, 6");
    return 0;
  });
}

}  // namespace
