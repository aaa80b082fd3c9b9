#include "judged_split.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "split_fixtures.h"

namespace varnick {
namespace {

using testing::readBytes;
using testing::SplitSourcesTest;
using testing::writeBytes;
using testing::writeFullSources;

class RoundTest : public SplitSourcesTest {
 protected:
  std::vector<RoundSource> sources() const {
    const auto wording = [](const std::string& source) {
      return SplitWording{"split", source, [](RomNames) { return std::string(); }};
    };
    return {{SplitKind::MainCode, main_, wording(main_)},
            {SplitKind::PageHi, pageHi_, wording(pageHi_)},
            {SplitKind::Sound, sound_, wording(sound_)}};
  }
  /// Returns how many files the ROM directory holds.
  std::ptrdiff_t romFileCount() const {
    return std::distance(std::filesystem::directory_iterator(roms_), std::filesystem::directory_iterator());
  }
};

TEST_F(RoundTest, EverySourceLoadingIsSplitAndJudgedInOrder) {
  writeFullSources(main_, pageHi_, sound_);
  RomSplitter splitter;
  for (const RoundRule rule : {RoundRule::EachAlone, RoundRule::AllOrNothing}) {
    const RoundReport round = runRound(splitter, sources(), roms_, rule);
    ASSERT_EQ(round.entries.size(), 3u);
    EXPECT_EQ(round.entries[0].kind, SplitKind::MainCode);
    EXPECT_EQ(round.entries[1].source, pageHi_);
    EXPECT_EQ(round.entries[2].kind, SplitKind::Sound);
    for (const RoundReport::Entry& entry : round.entries) {
      ASSERT_TRUE(entry.judged);
      EXPECT_TRUE(entry.judged->result.complete()) << entry.source;
      EXPECT_TRUE(entry.judged->warnings.empty()) << entry.source;
    }
    EXPECT_TRUE(round.heldBackBy.empty());
    EXPECT_TRUE(round.complete());
  }
  EXPECT_EQ(romFileCount(), 7);
}

// A watch round writes all of its sources or none: the one that does not load is run alone, so
// its report says why, and no ROM file changes. A plain run splits the others all the same.
TEST_F(RoundTest, ASourceThatDoesNotLoadHoldsTheOthersBackOnlyAllOrNothing) {
  writeFullSources(main_, pageHi_, sound_);
  writeBytes(pageHi_, "S1 this is not a record\n");
  RomSplitter splitter;

  const RoundReport round = runRound(splitter, sources(), roms_, RoundRule::AllOrNothing);
  EXPECT_EQ(round.heldBackBy, pageHi_);
  ASSERT_EQ(round.entries.size(), 3u);
  EXPECT_FALSE(round.entries[0].judged);
  ASSERT_TRUE(round.entries[1].judged);
  EXPECT_FALSE(round.entries[1].judged->result.loaded());
  EXPECT_EQ(round.entries[1].judged->failingLine, 1);
  EXPECT_EQ(round.entries[1].judged->source, pageHi_);
  EXPECT_FALSE(round.entries[2].judged);
  EXPECT_FALSE(round.complete());
  EXPECT_EQ(romFileCount(), 0);
  // Its report is the load that found it broken: no split ran, so none could write.
  EXPECT_EQ(splitter.splitsRun(), 0u);

  const RoundReport plain = runRound(splitter, sources(), roms_, RoundRule::EachAlone);
  EXPECT_TRUE(plain.heldBackBy.empty());
  for (const RoundReport::Entry& entry : plain.entries) EXPECT_TRUE(entry.judged) << entry.source;
  EXPECT_FALSE(plain.complete());
  EXPECT_EQ(romFileCount(), 7);  // the paged ROM file too, with the main code's page
}

// A round of one source is that split, whatever the rule: there is nothing to hold back.
TEST_F(RoundTest, ARoundOfOneSourceThatDoesNotLoadIsRunToSayWhy) {
  writeBytes(main_, "no records here\n");
  RomSplitter splitter;
  const RoundReport round = runRound(splitter, {sources()[0]}, roms_, RoundRule::AllOrNothing);
  ASSERT_EQ(round.entries.size(), 1u);
  ASSERT_TRUE(round.entries[0].judged);
  EXPECT_FALSE(round.entries[0].judged->result.loaded());
  EXPECT_TRUE(round.heldBackBy.empty());
  EXPECT_FALSE(round.complete());
}

}  // namespace
}  // namespace varnick
