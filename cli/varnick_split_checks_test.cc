// varnick-split --hashes and --compare, run as a user would, checked against the system's own
// crc32 and sha1sum and against reference sets kept as directories and zip archives.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "split_fixtures.h"
#include "zip_fixtures.h"

namespace varnick {
namespace {

using testing::pattern;
using testing::readBytes;
using testing::TempDir;
using testing::writeBytes;

const char* const kRoms[] = {"136021.214", "136021.102", "136021.203", "136021.104",
                             "136021.206", "136021.107", "136021.208"};
// The same files as today's MAME names them.
const char* const kMameRoms[] = {"136021.214.1f", "136021.102.1hj", "136021.203.1jk", "136021.104.1kl",
                                 "136021.206.1m", "136021-107.1jk", "136021-208.1h"};

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

/// Returns the value of the attribute `name` in `line`, or an empty text.
std::string attribute(const std::string& line, const std::string& name) {
  const std::string start = " " + name + "=\"";
  const std::size_t at = line.find(start);
  if (at == std::string::npos) return {};
  const std::size_t from = at + start.size();
  return line.substr(from, line.find('"', from) - from);
}

/// Returns `text` with every `from` replaced by `to`.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

/// Returns what `command` prints on standard output.
std::string commandOutput(const std::string& command) {
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
  ::pclose(pipe);
  return text;
}

class VarnickSplitChecksTest : public testing::SplitSourcesTest {
 protected:
  VarnickSplitChecksTest() {
    // Each file fills every window of its split, so the right file gives no warning.
    testing::writeFullSources(main_, pageHi_, sound_);
  }

  /// Runs varnick-split on all three sources with `options` in front.
  Outcome run(const std::vector<std::string>& options) {
    std::vector<std::string> words = {VARNICK_SPLIT_PATH};
    words.insert(words.end(), options.begin(), options.end());
    words.insert(words.end(), {"--main", main_, "--page-hi", pageHi_, "--sound", sound_, "--target", roms_});
    Outcome outcome;
    const pid_t pid = testing::startProcess(words, {dir_ / "stdout"}, {dir_ / "stderr"});
    if (pid <= 0) return outcome;
    outcome.status = testing::waitForProgram(pid);
    outcome.out = readBytes(dir_ / "stdout");
    outcome.err = readBytes(dir_ / "stderr");
    return outcome;
  }

  /// Returns the ROM files of the target by name.
  std::map<std::string, std::string> romSet() {
    std::map<std::string, std::string> set;
    for (const char* rom : kRoms) set[rom] = readBytes(roms_ + "/" + rom);
    return set;
  }
};

TEST_F(VarnickSplitChecksTest, HashesAgreeWithCrc32AndSha1sum) {
  const Outcome outcome = run({"--quiet", "--hashes"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  std::vector<std::string> named;
  std::istringstream lines(outcome.out);
  for (std::string line; std::getline(lines, line);) {
    ASSERT_EQ(line.rfind("  <rom name=\"", 0), 0u) << line;
    ASSERT_EQ(line.substr(line.size() - 3), "\"/>") << line;
    const std::string name = attribute(line, "name");
    const std::string path = roms_ + "/" + name;
    SCOPED_TRACE(path);
    named.push_back(name);
    EXPECT_EQ(attribute(line, "size"), std::to_string(std::filesystem::file_size(path)));
    EXPECT_EQ(attribute(line, "crc") + "\n", commandOutput("crc32 '" + path + "'"));
    EXPECT_EQ(attribute(line, "sha1") + "  " + path + "\n", commandOutput("sha1sum '" + path + "'"));
  }
  // Each file written once, the paged ROM with both its pages, in the order of writing.
  EXPECT_EQ(named, std::vector<std::string>(std::begin(kRoms), std::end(kRoms))) << outcome.out;
}

TEST_F(VarnickSplitChecksTest, ComparesWithADirectoryOrAZip) {
  ASSERT_EQ(run({"--quiet"}).status, 0);
  const auto identical = romSet();
  auto changed = identical;
  changed["136021.102"][0x10] ^= 1;
  auto missing = identical;
  missing.erase("136021.208");
  // The reference's CRC32 as the system's own crc32 gives it.
  writeBytes(dir_ / "changed.bin", changed["136021.102"]);
  std::string changedCrc = commandOutput("crc32 '" + dir_ / "changed.bin" + "'");
  ASSERT_EQ(changedCrc.size(), 9u) << changedCrc;
  changedCrc.pop_back();
  struct Case {
    const char* name;
    std::map<std::string, std::string> set;
    std::string lines;    // what is said about the files that are not the same
    std::string summary;  // counts of same, differ, missing
    int strictStatus;
  };
  const Case cases[] = {
      {"identical", identical, "", "7 same, 0 differ, 0 not in", 0},
      {"changed byte", changed,
       "  136021.102  differs in 1 byte, first at offset 0x0010 (address 0x8010); the reference's CRC32 is " +
           changedCrc + "\n",
       "6 same, 1 differs, 0 not in", 1},
      {"missing file", missing, "  136021.208  not in REF\n", "6 same, 0 differ, 1 not in", 1},
  };
  for (const Case& c : cases) {
    for (const bool zip : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (zip ? " zip" : " directory"));
      const std::string reference = dir_ / (zip ? "ref.zip" : "ref");
      std::filesystem::remove_all(reference);
      if (zip) {
        test_support::writeZip(reference, c.set);
      } else {
        std::filesystem::create_directory(reference);
        for (const auto& [name, bytes] : c.set) writeBytes(reference + "/" + name, bytes);
      }
      for (const bool strict : {false, true}) {
        std::vector<std::string> options = {"--quiet", "--compare", reference};
        if (strict) options.push_back("--strict");
        const Outcome outcome = run(options);
        EXPECT_EQ(outcome.status, strict ? c.strictStatus : 0) << outcome.err;
        EXPECT_EQ(outcome.err, "");
        std::string expected;
        for (const char* rom : kRoms) {
          std::string text = "  " + std::string(rom) + "  same as REF\n";
          if (c.lines.rfind("  " + std::string(rom) + "  ", 0) == 0) text = c.lines;
          expected += text;
        }
        expected += "compared with REF: " + c.summary + " REF\n";
        expected = replaceAll(expected, "REF", reference);
        EXPECT_EQ(outcome.out, expected);
      }
    }
  }
}

// Whichever names were written and whichever the reference uses, files are compared by part
// number; --hashes names the files as written.
TEST_F(VarnickSplitChecksTest, ComparesAcrossNames) {
  ASSERT_EQ(run({"--quiet", "--names", "design"}).status, 0);
  const auto design = romSet();
  std::map<std::string, std::string> mame;
  for (std::size_t i = 0; i < std::size(kRoms); ++i) mame[kMameRoms[i]] = design.at(kRoms[i]);
  test_support::writeZip(dir_ / "mame.zip", mame);
  test_support::writeZip(dir_ / "design.zip", design);
  for (const char* names : {"design", "mame"}) {
    const bool today = std::string(names) == "mame";
    for (const char* zip : {"mame.zip", "design.zip"}) {
      SCOPED_TRACE(std::string(names) + " against " + zip);
      const Outcome outcome = run({"--quiet", "--names", names, "--hashes", "--compare", dir_ / zip});
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_EQ(outcome.err, "");
      for (std::size_t i = 0; i < std::size(kRoms); ++i) {
        const std::string written = today ? kMameRoms[i] : kRoms[i];
        EXPECT_NE(outcome.out.find("  <rom name=\"" + written + "\" size=\""), std::string::npos) << written;
        EXPECT_NE(outcome.out.find("  " + written + "  same as " + dir_ / zip + "\n"), std::string::npos) << written;
      }
      EXPECT_NE(outcome.out.find("compared with " + dir_ / zip + ": 7 same, 0 differ, 0 not in "),
                std::string::npos);
    }
  }
  // Two entries for one file (a set and its clone in one zip): a warning naming both and which
  // is used, and no other part taken for it.
  auto sets = mame;
  sets["clone/136021.102.1hj"] = std::string(8192, 'c');
  sets["136021.114.1f"] = std::string(16384, 'c');  // a clone's own part
  test_support::writeZip(dir_ / "sets.zip", sets);
  const Outcome outcome = run({"--quiet", "--names", "mame", "--compare", dir_ / "sets.zip"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "warning: the reference set " + dir_ / "sets.zip" +
                             " holds 136021.102.1hj and clone/136021.102.1hj for one ROM file: 136021.102.1hj is "
                             "used\n");
  EXPECT_NE(outcome.out.find(": 7 same, 0 differ"), std::string::npos) << outcome.out;
  EXPECT_EQ(run({"--quiet", "--names", "mame", "--compare", dir_ / "sets.zip", "--strict"}).status, 1);
}

// A reference set that cannot be read stops the run before any ROM file is written.
TEST_F(VarnickSplitChecksTest, ADamagedZipChangesNothing) {
  ASSERT_EQ(run({"--quiet"}).status, 0);
  const auto before = romSet();
  test_support::writeZip(dir_ / "good.zip", before);
  const std::string good = readBytes(dir_ / "good.zip");
  writeBytes(dir_ / "cut.zip", good.substr(0, good.size() / 2));
  std::string flipped = good;
  flipped[flipped.find(before.at("136021.107")) + 5] ^= 1;
  writeBytes(dir_ / "crc.zip", flipped);
  test_support::writeZip(dir_ / "locked.zip", before, "secret");
  writeBytes(dir_ / "text.zip", "not an archive\n");
  // New sources: a run that wrote anything would change the ROM files.
  writeBytes(sound_, testing::sRecordSource({{0x4000, pattern(8192, 40)}, {0x6000, pattern(8192, 50)}}));
  writeBytes(main_, testing::sRecordSource({{0x6000, pattern(8192, 41)}, {0x8000, pattern(8192, 42)}}));
  struct Case {
    const char* zip;
    const char* why;
  };
  const Case cases[] = {{"cut.zip", "damaged zip archive (its directory cannot be read)"},
                        {"crc.zip", "damaged zip archive: 136021.107: CRC error"},
                        {"locked.zip", "encrypted zip archive: 136021.214 cannot be read without a password"},
                        {"text.zip", "not a zip archive"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zip);
    const Outcome outcome = run({"--hashes", "--compare", dir_ / c.zip});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "varnick-split: cannot read the reference set " + dir_ / c.zip + ": " + c.why +
                               "; no ROM file written\n");
    EXPECT_EQ(romSet(), before);
  }
}

}  // namespace
}  // namespace varnick
