/*
 * Checks the texts and decisions of the emulator loop without a window or an emulator process.
 * Most tests are tables: a local Case holds the input and the expected answer, and one loop runs
 * them through the function under test. The free functions get hand-made marks, comparisons and
 * paths, while LoopPresenter runs on a SettingsStore over an ini file in a temporary directory.
 * StatusLine gives each case its own store; the LoopPresenterState tests share one store among
 * several presenters, which is how a choice is seen to survive into a later presenter.
 */
#include "loop_presenter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "settings_store.h"
#include "split_fixtures.h"

namespace varnick {
namespace {

using testing::TempDir;

// The byte count belongs to a differing file only: 1 takes the singular "byte", and 8192 is
// printed without a thousands separator.
TEST(LoopPresenter, ReferenceMarks) {
  using Verdict = RomComparison::Verdict;
  struct Case {
    Verdict verdict;
    std::uint64_t differingBytes;
    const char* mark;
  };
  const Case cases[] = {
      {Verdict::Same, 0, "= reference"},
      {Verdict::Differs, 1, "\u2260 reference (1 byte)"},
      {Verdict::Differs, 3, "\u2260 reference (3 bytes)"},
      {Verdict::Differs, 8192, "\u2260 reference (8192 bytes)"},
      {Verdict::NotInReference, 0, "not in reference"},
  };
  for (const Case& c : cases) {
    // Just the verdict and the count are set, so the mark may depend on nothing else in the
    // comparison.
    RomComparison comparison;
    comparison.verdict = c.verdict;
    comparison.differingBytes = c.differingBytes;
    EXPECT_EQ(referenceMark(comparison), c.mark) << c.differingBytes;
  }
}

// The parts that hold text are joined by line breaks, in the order identity, difference, problem.
// An empty part leaves no blank line and no break at the end, so a mark with three empty parts has
// an empty tooltip.
TEST(LoopPresenter, RomToolTips) {
  struct Case {
    const char* description;
    const char* difference;
    const char* problem;
    const char* toolTip;
  };
  const Case cases[] = {
      {"<rom name=\"a\"/>", "", "", "<rom name=\"a\"/>"},
      {"<rom name=\"a\"/>", "", "cannot read the reference set", "<rom name=\"a\"/>\ncannot read the reference set"},
      {"", "", "cannot read a: Permission denied", "cannot read a: Permission denied"},
      {"", "", "", ""},
      // How a file differs comes below its identity, and above what the set holds twice.
      {"<rom name=\"a\"/>", "differs in 1 byte", "", "<rom name=\"a\"/>\ndiffers in 1 byte"},
      {"<rom name=\"a\"/>", "differs in 1 byte", "the set holds two", "<rom name=\"a\"/>\ndiffers in 1 byte\nthe set holds two"},
  };
  for (const Case& c : cases) {
    RomMark mark;
    mark.description = c.description;
    mark.difference = c.difference;
    mark.problem = c.problem;
    EXPECT_EQ(romToolTip(mark), c.toolTip) << c.description << c.difference << c.problem;
  }
}

// The marks are filled by position and so follow the order of RomMark's members. The difference of
// D must stay out of the copied text, whose line for it is just "D".
TEST(LoopPresenter, CopiedHashes) {
  // File name, description, reference mark, problem, verdict, difference.
  const std::vector<RomMark> marks = {
      {"", "A", "", "", std::nullopt, ""},
      {"", "B", "", "", std::nullopt, ""},
      {"", "", "", "cannot read c", std::nullopt, ""},  // unread: nothing to copy
      {"", "D", "", "", RomComparison::Verdict::Differs, "differs in 1 byte"},
  };
  struct Case {
    std::vector<std::size_t> selected;
    const char* copied;
  };
  // The numbers are indices into the four marks above. Index 2 exists but has no identity, and
  // index 9 lies past the end; each yields an empty text, not a blank line.
  const Case cases[] = {
      {{}, "A\nB\nD\n"},  // none selected: every row
      {{1}, "B\n"},
      {{3, 0}, "D\nA\n"},  // in the order selected
      {{2}, ""},
      {{9}, ""},  // a row that is gone
  };
  for (const Case& c : cases) EXPECT_EQ(copiedHashes(marks, c.selected), c.copied) << c.selected.size();
  EXPECT_EQ(copiedHashes({}, {}), "");
}

// A set that is a directory starts the dialog in its parent, just as a zip archive does. For a set
// in the root the separator itself is the directory, because an empty answer would leave the start
// to the dialog.
TEST(LoopPresenter, ReferenceDialogStartsBesideTheSet) {
  struct Case {
    const char* current;
    const char* start;
  };
  const Case cases[] = {
      {"", ""},
      {"/home/ann/sets/board.zip", "/home/ann/sets"},
      {"/home/ann/sets/board", "/home/ann/sets"},
      {"/board.zip", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(referenceDialogStart(c.current), c.start) << c.current;
}

// The steps act on a presenter that has just loaded an empty store, so a case with no steps shows
// the status before anything happened.
TEST(LoopPresenter, StatusLine) {
  // Minute 5 and second 9 have one digit each, which makes the expected "14:05:09" prove the
  // padding with zeros. The steps refer to this value, so it has to live as long as the cases.
  const ClockTime at{14, 5, 9};
  struct Case {
    const char* what;
    std::function<void(LoopPresenter&)> steps;
    const char* status;
  };
  const Case cases[] = {
      {"nothing set", [](LoopPresenter&) {}, "Emulator: none set"},
      {"a command set", [](LoopPresenter& loop) { loop.setCommand("emu"); }, "Emulator: not running"},
      {"started", [&](LoopPresenter& loop) { loop.emulatorStarted(at, ""); }, "Emulator started 14:05:09"},
      {"started, ending the one before",
       [&](LoopPresenter& loop) { loop.emulatorStarted({9, 0, 0}, "ended by SIGTERM (Terminated)"); },
       "Emulator restarted 09:00:00; the one before ended by SIGTERM (Terminated)"},
      {"not started", [](LoopPresenter& loop) { loop.emulatorNotStarted("no /bin/sh"); },
       "Emulator could not start: no /bin/sh"},
      {"ended, box unticked",
       [&](LoopPresenter& loop) {
         loop.emulatorStarted(at, "");
         loop.emulatorEnded(at, "exited with status 7");
       },
       "Emulator ended by itself at 14:05:09: exited with status 7"},
      {"ended, box ticked",
       [&](LoopPresenter& loop) {
         // The tick comes before the end is reported and adds the clause about the next split; the
         // case above, without the tick, ends at the exit status. No start is reported first, as
         // the end alone sets the line.
         loop.setRestartsAfterSplit(true);
         loop.emulatorEnded(at, "exited with status 0");
       },
       "Emulator ended by itself at 14:05:09: exited with status 0; it starts again after the next split"},
      {"ended, with its last error lines",
       [&](LoopPresenter& loop) { loop.emulatorEnded(at, "exited with status 3", {"board: ROM missing", "giving up"}); },
       "Emulator ended by itself at 14:05:09: exited with status 3. Its last error lines:\nboard: ROM missing\n"
       "giving up"},
      {"kept after a failed split", [](LoopPresenter& loop) { loop.emulatorKept(); },
       "Emulator still runs the last good ROM files: the last split failed"},
      {"kept while another file of the watch does not load",
       [](LoopPresenter& loop) { loop.emulatorKept("/home/me/game/main.s19"); },
       "Emulator still runs the last good ROM files: main.s19 does not load; it starts again once that file "
       "loads"},
      // A new command line leaves what the started emulator did standing, but not a failed
      // start, and says when it counts; said once, and not for the same command stored again.
      {"command changed while one was started",
       [&](LoopPresenter& loop) {
         // The first change of command adds the clause about the next start, and the second must
         // leave the line as it is instead of adding the clause twice.
         loop.emulatorStarted(at, "");
         loop.setCommand("emu");
         loop.setCommand("emu2");
       },
       "Emulator started 14:05:09; the new command line takes effect at the next start"},
      {"same command stored again while one was started",
       [&](LoopPresenter& loop) {
         // Stored before the start, so the later call brings the same command and adds nothing to
         // the line.
         loop.setCommand("emu");
         loop.emulatorStarted(at, "");
         loop.setCommand("emu");
       },
       "Emulator started 14:05:09"},
      {"stopped", [&](LoopPresenter& loop) { loop.emulatorStopped(at, "ended by SIGTERM (Terminated)"); },
       "Emulator stopped 14:05:09: ended by SIGTERM (Terminated)"},
      {"stopping", [&](LoopPresenter& loop) { loop.emulatorStopping(false); }, "Ending the emulator that runs\u2026"},
      {"stopping to start again", [&](LoopPresenter& loop) { loop.emulatorStopping(true); },
       "Ending the emulator that runs, to start it again once it has ended\u2026"},
      {"command changed after a failed start",
       [&](LoopPresenter& loop) {
         // The failed start undoes the started state set here. The command may then replace the
         // event in the line, and as it is empty the answer is "none set".
         loop.emulatorStarted(at, "");
         loop.emulatorNotStarted("no /bin/sh");
         loop.setCommand("");
       },
       "Emulator: none set"},
      {"read anew", [&](LoopPresenter& loop) {
         // Reading the settings again forgets the start. The command comes back from the store,
         // hence "not running" and not "none set".
         loop.setCommand("emu");
         loop.emulatorStarted(at, "");
         loop.load();
       },
       "Emulator: not running"},
  };
  for (const Case& c : cases) {
    // Each case needs a store of its own: the box ticked in "ended, box ticked" would otherwise be
    // loaded by the next case, whose expected text has no clause about starting again.
    TempDir dir;
    SettingsStore settings(dir.path() / "Tolmar.ini");
    // Declared after the store it refers to, so it is destroyed before it.
    LoopPresenter loop(settings);
    loop.load();
    c.steps(loop);
    EXPECT_EQ(loop.status(), c.status) << c.what;
  }
}

TEST(LoopPresenter, OutputTailKeepsTheLastLines) {
  OutputTail tail;
  EXPECT_TRUE(tail.lastLines(3).empty());
  // This piece stops in the middle of a line. The next one continues it, and the two must come out
  // as a single line.
  tail.add("starting\nboard: ROM 136021.105.1l");
  tail.add(" not found\r\n\n   \nfatal:\tgiving up\n");
  // The carriage return is gone, the tab has become a space, and the empty and the blank line do
  // not count toward the two asked for.
  EXPECT_EQ(tail.lastLines(2), (std::vector<std::string>{"board: ROM 136021.105.1l not found", "fatal: giving up"}));
  // Asking for more lines than there are returns those there are: "starting", "board: ..." and
  // "fatal: ...".
  EXPECT_EQ(tail.lastLines(9).size(), 3u);
  // Much output: only its end is kept, and a very long line is cut.
  for (int i = 0; i < 10000; ++i) tail.add("line " + std::to_string(i) + "\n");
  tail.add(std::string(1000, 'x'));
  EXPECT_EQ(tail.lastLines(2), (std::vector<std::string>{"line 9999", std::string(OutputTail::kLineLimit, 'x')}));
}

TEST(LoopPresenter, MarksSummary) {
  using Verdict = RomComparison::Verdict;
  // An empty verdict stands for a file that was not compared, either because no set was chosen or
  // because the set could not be read, as the problem then says.
  const auto mark = [](const char* name, std::optional<Verdict> verdict, const char* problem = "") {
    RomMark made;
    made.fileName = name;
    made.verdict = verdict;
    made.problem = problem;
    return made;
  };
  struct Case {
    const char* what;
    std::vector<RomMark> marks;
    bool chosen;
    MarksSummary summary;
  };
  // Differing files come first, then those not in the reference, then the count of equal ones,
  // with names in the order of the marks. The total counts missing files too: one equal and one
  // missing give "1 of 2 same". One difference is enough for the Failed colour, while missing
  // files alone give Warned.
  const Case cases[] = {
      {"no reference set", {mark("136021.102", std::nullopt)}, false, {}},
      {"no ROM file", {}, true, {}},
      {"all same",
       {mark("136021.214", Verdict::Same), mark("136021.102", Verdict::Same), mark("136021.203", Verdict::Same)},
       true,
       {"\u2713 3 of 3 same as the reference", ColourRole::Written}},
      {"one differs",
       {mark("136021.214", Verdict::Same), mark("136021.102", Verdict::Differs), mark("136021.203", Verdict::Same)},
       true,
       {"\u2717 1 differs: 136021.102; 2 of 3 same", ColourRole::Failed}},
      {"two differ, one missing",
       {mark("136021.214", Verdict::Differs), mark("136021.102", Verdict::Differs),
        mark("136021.107", Verdict::NotInReference)},
       true,
       {"\u2717 2 differ: 136021.214, 136021.102; 1 not in the reference: 136021.107; 0 of 3 same",
        ColourRole::Failed}},
      {"one missing",
       {mark("136021.214", Verdict::Same), mark("136021.107", Verdict::NotInReference)},
       true,
       {"\u26A0 1 not in the reference: 136021.107; 1 of 2 same", ColourRole::Warned}},
      {"set unread",
       {mark("136021.214", std::nullopt, "cannot read /refs/set.zip: not a zip archive")},
       true,
       {"\u26A0 not compared: cannot read /refs/set.zip: not a zip archive", ColourRole::Warned}},
  };
  for (const Case& c : cases) {
    // Names the case in a failure of either expectation below.
    SCOPED_TRACE(c.what);
    const MarksSummary summary = marksSummary(c.marks, c.chosen);
    EXPECT_EQ(summary.text, c.summary.text);
    EXPECT_EQ(summary.colour, c.summary.colour);
  }
}

// The store's path comes from the directory, so `dir_` has to be declared first: members are built
// in that order and destroyed in reverse. Each test gets a new fixture, so nothing stored by one
// reaches another.
class LoopPresenterState : public ::testing::Test {
 protected:
  TempDir dir_;
  SettingsStore settings_{dir_.path() / "Tolmar.ini"};
};

// An empty command outweighs the other two values, and an unticked box outweighs the result of the
// split. Only with both a command and a tick does `good` decide between starting again and keeping
// the emulator running.
TEST_F(LoopPresenterState, RestartsOnlyAfterAGoodSplitWithTheBoxTicked) {
  struct Case {
    const char* command;
    bool restarts;
    bool good;
    AfterSplit after;
  };
  const Case cases[] = {
      {"emu roms", true, true, AfterSplit::StartAgain},
      {"emu roms", true, false, AfterSplit::KeepRunning},
      {"emu roms", false, true, AfterSplit::Nothing},
      {"emu roms", false, false, AfterSplit::Nothing},
      {"", true, true, AfterSplit::Nothing},
      {"", true, false, AfterSplit::Nothing},
  };
  for (const Case& c : cases) {
    // The cases share the fixture's store, so the presenter does not load; both values it decides
    // by are set here, and nothing of the case before counts.
    LoopPresenter loop(settings_);
    loop.setCommand(c.command);
    loop.setRestartsAfterSplit(c.restarts);
    EXPECT_EQ(loop.afterSplit(c.good), c.after) << c.command << c.restarts << c.good;
  }
}

TEST_F(LoopPresenterState, RemembersItsChoices) {
  LoopPresenter loop(settings_);
  loop.load();
  EXPECT_EQ(loop.referenceLine(), "no reference set");
  EXPECT_FALSE(loop.referenceColumnShown());

  loop.setCommand("emu -rompath /roms");
  loop.setRestartsAfterSplit(true);
  loop.setReferenceSet("/sets/board.zip");
  // The keys are spelled out instead of taken from the header's constants. Renaming one would
  // leave people's stored choices unread, and this makes it fail here.
  EXPECT_EQ(settings_.readString("Settings", "EmulatorCommand", ""), "emu -rompath /roms");
  EXPECT_EQ(settings_.readString("Settings", "EmulatorRestart", ""), "1");
  EXPECT_EQ(settings_.readString("Settings", "ReferenceSet", ""), "/sets/board.zip");
  EXPECT_EQ(loop.referenceLine(), "/sets/board.zip");
  EXPECT_TRUE(loop.referenceColumnShown());

  // A second presenter on the same store knows nothing of the first, so what it reports can only
  // come from what the setters wrote.
  LoopPresenter again(settings_);
  again.load();
  EXPECT_EQ(again.command(), "emu -rompath /roms");
  EXPECT_TRUE(again.restartsAfterSplit());
  EXPECT_EQ(again.referenceSet(), "/sets/board.zip");

  loop.setRestartsAfterSplit(false);
  loop.setReferenceSet("");
  EXPECT_EQ(settings_.readString("Settings", "EmulatorRestart", ""), "0");
  EXPECT_EQ(loop.referenceLine(), "no reference set");
  // This presenter still holds the tick and the path of its first load. Loading again has to
  // replace them with the stored "0" and the empty path, not merely fill in what is missing.
  again.load();
  EXPECT_FALSE(again.restartsAfterSplit());
  EXPECT_EQ(again.referenceSet(), "");
}

// The restart box stays as the person left it when storing it fails; a command line or a
// reference set that cannot be stored is not taken.
TEST_F(LoopPresenterState, AFailedWriteKeepsWhatTheWindowShows) {
  std::filesystem::create_directory(dir_.path() / "Tolmar.ini");  // not a file: every write fails
  LoopPresenter loop(settings_);
  // Loading does not throw on the unusable path: the command and the reference set stay empty, as
  // the checks after the failed writes expect.
  loop.load();
  EXPECT_THROW(loop.setCommand("emu"), SettingsWriteError);
  EXPECT_EQ(loop.command(), "");
  EXPECT_THROW(loop.setReferenceSet("/sets/board.zip"), SettingsWriteError);
  EXPECT_EQ(loop.referenceSet(), "");
  EXPECT_THROW(loop.setRestartsAfterSplit(true), SettingsWriteError);
  EXPECT_TRUE(loop.restartsAfterSplit());
}

}  // namespace
}  // namespace varnick
