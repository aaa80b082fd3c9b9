// The record tables the library carries as images: read in place, and refused, with the kit's
// message and one beep, when missing or damaged.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "beep.h"
#include "load.h"
#include "record_actions.h"
#include "record_grammar_table.h"
#include "record_tokens_table.h"
#include "table_image.h"
#include "table_resources.h"
#include "test_support.h"

namespace {

using quarnel::kLexerTableResource;
using quarnel::kParserTableResource;
using quarnel::tableResource;
using Bytes = std::vector<std::uint8_t>;

// Where the image header keeps what the cases damage: 32-bit words, the counts from word 4 on,
// then each section's offset and length.
constexpr std::size_t kLexSectionsAt = 4 + 5;
// Seven counts fill words 4 to 10 of the parser's image, so its first section's offset is in word
// 11; the lexer's five counts put its first in word 9.
constexpr std::size_t kYaccSectionsAt = 4 + 7;
// Sections are numbered from 0 and take two header words each. The offset of lexer section 3 is
// thus in word 9 + 2 * 3 = 15 and its length in word 16.
constexpr std::size_t kLexNextSection = 3;
constexpr std::size_t kYaccGotoSection = 2;

// `i` counts 32-bit words, not bytes. Copying with memcpy avoids reading a byte buffer through a
// pointer of another type.
std::uint32_t word(const Bytes& bytes, std::size_t i) {
  std::uint32_t value;
  std::memcpy(&value, bytes.data() + 4 * i, sizeof value);
  return value;
}
void setWord(Bytes& bytes, std::size_t i, std::uint32_t value) { std::memcpy(bytes.data() + 4 * i, &value, sizeof value); }

// Looks only at where `p` points, not at how far the array behind it reaches.
bool inside(const void* p, std::span<const std::uint8_t> bytes) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return b >= bytes.data() && b < bytes.data() + bytes.size();
}

TEST(TableResources, HoldTheGeneratedTablesAndAreReadInPlace) {
  const std::span<const std::uint8_t> lexBytes = tableResource(kLexerTableResource);
  const std::span<const std::uint8_t> parseBytes = tableResource(kParserTableResource);
  EXPECT_TRUE(tableResource(3).empty());
  // The images are built again from the generated tables and compared whole, so a library carrying
  // images of older tables fails here.
  EXPECT_EQ(Bytes(lexBytes.begin(), lexBytes.end()), ssLexTableImage(recordLexTable));
  EXPECT_EQ(Bytes(parseBytes.begin(), parseBytes.end()), ssYaccTableImage(recordParseTable));

  const SSLexTableImage lex(lexBytes, "1");
  ASSERT_TRUE(lex.valid()) << lex.error().text();
  const SSLexTableData& l = lex.data();
  EXPECT_EQ(l.dfaStateCount, recordLexTable.dfaStateCount);
  EXPECT_EQ(0, std::memcmp(l.next, recordLexTable.next, sizeof(std::int16_t) * l.dfaStateCount * l.classCount));
  EXPECT_EQ(0, std::memcmp(l.startInfo, recordLexTable.startInfo, sizeof(SSLexStartInfo) * l.lexicalStateCount));
  for (std::int32_t s = 0; s < l.lexicalStateCount; ++s) {
    // The names are compared as text, since the image's strings lie at other addresses than the
    // generated ones.
    EXPECT_STREQ(l.lexicalStateNames[s], recordLexTable.lexicalStateNames[s]);
  }
  for (std::int32_t s = 0; s < l.dfaStateCount; ++s) {
    const SSLexStateInfo& want = recordLexTable.stateInfo[s];
    // A state may have no `stay` array. Both sides must agree on that before the contents are
    // compared, or memcmp would be given a null pointer.
    ASSERT_EQ(l.stateInfo[s].stay == nullptr, want.stay == nullptr) << s;
    if (want.stay) {
      EXPECT_EQ(0, std::memcmp(l.stateInfo[s].stay, want.stay, 256)) << s;
    }
  }
  // Pointers into the resource bytes show that the arrays are used where they lie; a copy would
  // lie outside them.
  for (const void* array : {static_cast<const void*>(l.next), static_cast<const void*>(l.rules),
                            static_cast<const void*>(l.startInfo), static_cast<const void*>(l.charClass)}) {
    EXPECT_TRUE(inside(array, lexBytes));
  }
  EXPECT_TRUE(SSLexTable(l).valid());

  const SSYaccTableImage parse(parseBytes, "2");
  ASSERT_TRUE(parse.valid()) << parse.error().text();
  const SSYaccTableData& p = parse.data();
  EXPECT_EQ(p.stateCount, recordParseTable.stateCount);
  EXPECT_EQ(p.tokenSpan, recordParseTable.tokenSpan);
  EXPECT_EQ(0, std::memcmp(p.actionByToken, recordParseTable.actionByToken,
                           sizeof(std::int32_t) * p.stateCount * p.tokenSpan));
  EXPECT_TRUE(inside(p.actionByToken, parseBytes) && inside(p.gotoState, parseBytes));
  EXPECT_TRUE(SSYaccTable(p).valid());
}

/// Loads through tables of the test's own: each the library's unless the test replaced it.
class DamagedTables : public testing::Test {
 protected:
  // Both tables start as copies of the library's, so a test can damage them freely. The source
  // builds its span anew on each call and so follows a vector that was resized or assigned since
  // the last load.
  void SetUp() override {
    quarnel::setBeepAudible(false);
    const auto lex = tableResource(kLexerTableResource);
    const auto parse = tableResource(kParserTableResource);
    lexer_ = Bytes(lex.begin(), lex.end());
    parser_ = Bytes(parse.begin(), parse.end());
    quarnel::setTableSource([](int id) -> std::span<const std::uint8_t> {
      return id == kLexerTableResource ? std::span<const std::uint8_t>(lexer_) : std::span<const std::uint8_t>(parser_);
    });
    // One S-record and one Intel record share the file, so a successful load has to recognise both
    // kinds.
    path_ = dir_.write("input.s19", quarnel::test::sRecord('1', 0x1000, {1, 2, 3, 4}) +
                                        quarnel::test::intelRecord(0, 0x2000, {5, 6}) + "S9030000FC\n");
  }
  // Without this, later tests would go on loading through the vectors of this fixture.
  void TearDown() override { quarnel::setTableSource(nullptr); }

  /// Loads the test file and returns the message; counts the beeps.
  std::string load() {
    // The beep counter keeps running across loads, so only the difference belongs to this one.
    const unsigned long before = quarnel::beepCount();
    const std::string message = quarnel::loadFile(path_.c_str(), image_.data());
    beeps_ = quarnel::beepCount() - before;
    return message;
  }

  // Static, because the table source is a lambda that captures nothing and could not reach members
  // of the fixture object.
  static inline Bytes lexer_;
  static inline Bytes parser_;
  quarnel::test::TempDir dir_;
  std::string path_;
  std::vector<std::uint8_t> image_ = std::vector<std::uint8_t>(quarnel::kImageSize, 0);
  unsigned long beeps_ = 0;
};

// One way to spoil one table, with the exact message that loading must then return.
struct Damage {
  const char* name;
  bool lexer;  ///< the lexer's table, else the parser's
  std::function<void(Bytes&)> damage;
  const char* message;
};

// These texts name the resource and belong to images refused for their size, header or sections.
// The last two cases expect the text without the resource, since there the sections are sound and
// only a value inside them is wrong.
const char* const kLexerRefused = "SSLex0103e: Invalid lexer table, resource 1";
const char* const kParserRefused = "SSYacc0101e: Invalid parser table, resource 2";

// Header cases write to a fixed word; content cases first read a section's byte offset from the
// header and divide it by 4 to get the word to overwrite. For the parser's goto section that
// offset is in word 11 + 2 * 2 = 15. The misaligned case adds 2 to that same offset, which breaks
// 4-byte alignment while moving the section hardly at all.
const Damage kDamages[] = {
    {"LexerMissing", true, [](Bytes& b) { b.clear(); }, kLexerRefused},
    {"ParserMissing", false, [](Bytes& b) { b.clear(); }, kParserRefused},
    {"LexerCut", true, [](Bytes& b) { b.resize(b.size() - 8); }, kLexerRefused},
    {"ParserCutToItsHeader", false, [](Bytes& b) { b.resize(40); }, kParserRefused},
    {"LexerGivenTheParser", true, [](Bytes& b) { b = Bytes(tableResource(kParserTableResource).begin(), tableResource(kParserTableResource).end()); }, kLexerRefused},
    {"ParserOfAnotherVersion", false, [](Bytes& b) { setWord(b, 2, 2); }, kParserRefused},
    {"LexerWithMoreStates", true, [](Bytes& b) { setWord(b, 5, word(b, 5) + 1); }, kLexerRefused},
    {"LexerWithNegativeStateCount", true, [](Bytes& b) { setWord(b, 4, 0xFFFFFFFF); }, kLexerRefused},
    {"ParserWithHugeTokenSpan", false, [](Bytes& b) { setWord(b, 4 + 5, 0x7FFFFFFF); }, kParserRefused},
    {"ParserTokenOutsideItsSpan", false, [](Bytes& b) { setWord(b, word(b, kYaccSectionsAt) / 4, 0x40000000); }, kParserRefused},
    {"LexerSectionOutside", true, [](Bytes& b) { setWord(b, kLexSectionsAt + 2 * kLexNextSection, 0xFFFFFFF8); }, kLexerRefused},
    {"ParserSectionMisaligned", false, [](Bytes& b) { setWord(b, kYaccSectionsAt + 2 * kYaccGotoSection, word(b, kYaccSectionsAt + 2 * kYaccGotoSection) + 2); }, kParserRefused},
    // Sound sections holding a move or a goto to a state the table does not have.
    {"LexerMovesOutside", true,
     [](Bytes& b) { const std::int16_t far = 0x7FFF; std::memcpy(b.data() + word(b, kLexSectionsAt + 2 * kLexNextSection), &far, 2); },
     "SSLex0103e: Invalid lexer table"},
    {"ParserGoesOutside", false,
     [](Bytes& b) { setWord(b, word(b, kYaccSectionsAt + 2 * kYaccGotoSection) / 4, 100000); },
     "SSYacc0101e: Invalid parser table"},
};

TEST_F(DamagedTables, AreRefusedWithOneBeepAndTheNextLoadWorks) {
  // A clean load first shows that the file and the copied tables work, so each refusal below comes
  // from the damage alone.
  ASSERT_EQ(load(), "OK");
  EXPECT_EQ(beeps_, 0u);
  // The cases change the fixture's vectors in place, so the sound bytes are kept here to restore
  // them after each one.
  const Bytes lexer = lexer_;
  const Bytes parser = parser_;
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.name);
    d.damage(d.lexer ? lexer_ : parser_);
    EXPECT_EQ(load(), d.message);
    EXPECT_EQ(beeps_, 1u);
    lexer_ = lexer;
    parser_ = parser;
    // Loading again with sound tables shows that a refusal is not remembered and leaves nothing
    // behind that spoils the next load.
    EXPECT_EQ(load(), "OK");
  }
}

// Random damage to either table: every load ends with an answer, and reads only inside the
// tables (the sanitizer build checks that).
TEST_F(DamagedTables, RandomDamageNeverCrashes) {
  const Bytes lexer = lexer_;
  const Bytes parser = parser_;
  // The fixed seed repeats the same damage on every run, so a failing round can be reproduced.
  std::mt19937 random(31);
  int refused = 0;
  for (int round = 0; round < 400; ++round) {
    // Even rounds damage the lexer's table and odd ones the parser's, 200 rounds each.
    Bytes& table = round % 2 ? parser_ : lexer_;
    const int flips = 1 + static_cast<int>(random() % 4);
    // The XOR value lies between 1 and 255, never 0, so each flip really changes its byte.
    for (int i = 0; i < flips; ++i) table[random() % table.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
    // A load may still succeed when the damage hits something this file does not depend on, so
    // refusals are counted rather than demanded in each round.
    if (load() != "OK") ++refused;
    lexer_ = lexer;
    parser_ = parser;
  }
  // At least one refusal is required, or the rounds would prove nothing about how damage is
  // handled.
  EXPECT_GT(refused, 0);
  EXPECT_EQ(load(), "OK");
}

}  // namespace
