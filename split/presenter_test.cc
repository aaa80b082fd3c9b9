/*
 * Checks the texts, marks, colours, geometry and decisions behind a ROM splitter's window, without
 * opening a window. The plain tests compare tables and pure functions with literal values, or hand
 * a ready-made SplitReport to a ResultPresenter and compare the lines it renders. The
 * WindowPresenterTest cases go the whole way: a source file written to a temporary directory, a
 * split through the presenter, then the ROM files, the stored settings and the panel afterwards.
 * There the settings store is shared by test and presenter, so a value a test needs at start-up is
 * written before FormShow. Several tests run a sequence in which a later step depends on the state
 * left by earlier ones.
 */
#include "presenter.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "settings_store.h"
#include "split_fixtures.h"
#include "watch.h"

namespace varnick {
namespace {

using testing::pattern;
using testing::sRecordSource;
using testing::TempDir;
using testing::writeBytes;

/// Returns why targetDirectoryNameFits refuses `directory`, or "" when its name fits.
std::string targetDirectoryProblem(const std::string& directory) {
  // The message is returned only after a refusal, so "" means acceptance and a refusal without a
  // text would look like one.
  std::string err;
  return targetDirectoryNameFits(directory, &err) ? "" : err;
}

/// Returns why `presenter` refuses `directory` as its target, or "" when it took it.
std::string chooseTarget(WindowPresenter& presenter, const std::string& directory) {
  // A SettingsWriteError is not caught here: it passes through to the caller, which
  // AFailedSettingsWriteStopsTheSplit relies on.
  std::string err;
  return presenter.chooseTarget(directory, &err) ? "" : err;
}

// Builds the row of a file that was written: no error text and no origin for its other page. A
// test about that origin sets otherPage afterwards.
RowOutcome written(const char* name, Placement placement = Placement::WholeFile) {
  return {name, 0, true, "", placement, std::nullopt};
}

// Builds the row of a file that was not written. The error text matters beyond its display, as
// rows with equal texts are told as one shared failure.
RowOutcome failed(const char* name, const char* error, Placement placement = Placement::WholeFile) {
  return {name, 0, false, error, placement, std::nullopt};
}

// Builds a report of a split that ran, with a fixed source, target and time, so that headers end
// in "code.s19   09:05:07" whenever the tests run. Tests of a failed load or of a split that did
// not run replace `result` afterwards.
SplitReport report(SplitKind kind, std::vector<RowOutcome> rows, std::vector<SplitWarning> warnings = {}) {
  SplitReport made;
  made.kind = kind;
  made.source = "/work/src/code.s19";
  made.target = "/roms";
  made.time = {9, 5, 7};
  made.result = SplitResult{"OK", std::move(rows)};
  made.warnings = std::move(warnings);
  return made;
}

// Flattens the lines to their texts for comparison in one go. Colour, indent, bold and italic are
// lost here, so tests that care about them look at the spans themselves.
std::vector<std::string> lineTexts(const ResultPresenter& panel) {
  std::vector<std::string> texts;
  for (const PanelLine& line : panel.lines()) texts.push_back(line.text());
  return texts;
}

TEST(Presenter, ControlsAsDesigned) {
  struct Case {
    // A reference, so that the rows check the presenter's own control tables and copy nothing.
    const ControlView& control;
    const char* name;
    const char* caption;
    int left, top, width, height;
  };
  const Case cases[] = {
      {targetLine(), "Label1", "", 8, 8, 305, 13},
      {targetButtonLabel(), "Label2", "Set path to MAME ROMs", 160, 40, 120, 13},
      {splitButton(SplitKind::MainCode).label, "Label3", "Load main code S record", 160, 72, 119, 13},
      {splitButton(SplitKind::PageHi).label, "Label4", "Load 0x6000 page Hi S record", 160, 104, 145, 13},
      {splitButton(SplitKind::Sound).label, "Label5", "Load sound code S record", 160, 152, 126, 13},
      {targetButton(), "Button4", "Target Path", 32, 32, 113, 25},
      {splitButton(SplitKind::MainCode).button, "Button1", "Split", 29, 64, 113, 25},
      {splitButton(SplitKind::PageHi).button, "Button2", "Split MPageHi", 29, 96, 113, 25},
      {splitButton(SplitKind::Sound).button, "Button3", "Split Sound", 29, 144, 113, 25},
  };
  for (const Case& c : cases) {
    // Names the control in a failure message, as all rows share the same expectations.
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(c.control.name, c.name);
    EXPECT_STREQ(c.control.caption, c.caption);
    EXPECT_EQ(c.control.geometry.left, c.left);
    EXPECT_EQ(c.control.geometry.top, c.top);
    EXPECT_EQ(c.control.geometry.width, c.width);
    EXPECT_EQ(c.control.geometry.height, c.height);
  }
  // These are C strings, so EXPECT_STREQ is needed: EXPECT_EQ would compare the pointers.
  EXPECT_STREQ(kWindowTitle, "Nebulon ROM file splitter");
  EXPECT_STREQ(kApplicationTitle, "Nebulon ROM Splitter");
  EXPECT_STREQ(kSourceFileFilter, "PIC|*.S19;*hex|All Files|*.*");
}

TEST(Presenter, SplitButtonsInTheirOrderWithKeysAndShortcuts) {
  const std::span<const SplitButtonView> buttons = splitButtons();
  // Stops the test here if the count differs, as the loop below indexes two arrays of three by the
  // same number.
  ASSERT_EQ(buttons.size(), 3u);
  const char* keys[] = {"LastDir", "LastDirHi", "LastDirSound"};
  const char* shortcuts[] = {"Ctrl+1", "Ctrl+2", "Ctrl+3"};
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    // A button's place in the table must equal the value of its kind: MainCode is 0, PageHi is 1
    // and Sound is 2. Reordering the enum or the table alone breaks this.
    EXPECT_EQ(buttons[i].kind, static_cast<SplitKind>(i));
    // Compares addresses: the lookup by kind must hand out the table's own entry, not an equal
    // copy.
    EXPECT_EQ(&splitButton(buttons[i].kind), &buttons[i]);
    EXPECT_STREQ(buttons[i].settingsKey, keys[i]);
    EXPECT_STREQ(buttons[i].button.shortcut, shortcuts[i]);
  }
  EXPECT_STREQ(targetButton().shortcut, "Ctrl+T");
  // The tooltips name the shortcut; a split button's says a file may be dropped on it.
  EXPECT_EQ(toolTipText(splitButton(SplitKind::Sound).button, "Ctrl+3"),
            "Choose the sound-code file and write its ROM files, or drop a file here (Ctrl+3)");
  EXPECT_EQ(toolTipText(targetButton(), "Ctrl+T"), "Choose the directory that receives the ROM files (Ctrl+T)");
}

TEST(Presenter, MarksAreSymbolsAsWellAsColours) {
  EXPECT_STREQ(markSymbol(Mark::Written), "\u2713");
  EXPECT_STREQ(markSymbol(Mark::Warned), "\u26A0");
  EXPECT_STREQ(markSymbol(Mark::Failed), "\u2717");
  // Equal symbols would collapse in the set, so a size of three proves that the marks can be told
  // apart without their colours.
  std::set<std::string> distinct;
  for (const Mark mark : kMarks) distinct.insert(markSymbol(mark));
  EXPECT_EQ(distinct.size(), 3u);
}

// The expected widths follow from the widest right edge plus a margin of 8, with 316 as the least
// width: 308 + 8 is still 316, 309 + 8 gives 317, and 420 + 8 gives 428 although the widest label
// is not the last one. With no labels the least width stands.
TEST(Presenter, TheWindowWidensForWiderLabelsOnly) {
  const struct {
    std::vector<int> labelRights;
    int width;
  } cases[] = {
      {{}, 316},
      {{280, 279, 305, 286}, 316},  // the design's labels
      {{308}, 316},
      {{309}, 317},
      {{280, 420, 305}, 428},
  };
  for (const auto& c : cases) EXPECT_EQ(clientWidthFor(c.labelRights), c.width) << c.labelRights.size();
}

// Digits count like letters, so "at 0x10" gets its full stop too, while a text that ends in ".",
// "!" or ")" stays as it is. An empty message stays empty, as it has no last character to judge.
TEST(Presenter, ErrorBoxTextEndsWithAFullStopAfterALetter) {
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"Unable to write to Tolmar.ini", "Unable to write to Tolmar.ini."},
      {"Parse error.", "Parse error."},
      {"Stop!", "Stop!"},
      {"Disk (2)", "Disk (2)"},
      {"at 0x10", "at 0x10."},
      {"Größe", "Größe."},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(errorBoxText(c.message), c.shown) << c.message;
}

TEST(Presenter, ATargetNameIsCountedInBytes) {
  // The slash counts: 1 + 510 bytes is the longest name that fits, and one more byte is refused.
  EXPECT_EQ(targetDirectoryProblem("/" + std::string(510, 'd')), "");
  EXPECT_NE(targetDirectoryProblem("/" + std::string(511, 'd')), "");
  // 300 letters of two bytes and the slash make 601 bytes but only 301 characters, so this name
  // would pass if characters were counted.
  std::string accented = "/";
  for (int i = 0; i < 300; ++i) accented += "\xC3\xA9";  // é, two bytes each
  EXPECT_NE(targetDirectoryProblem(accented).find("takes 601 bytes"), std::string::npos)
      << targetDirectoryProblem(accented);
}

// A drop is taken when it holds exactly one path and that path is not empty. Two files are refused
// as a whole; the first one is not picked out of them.
TEST(Presenter, ADropSplitsOneFileOnly) {
  EXPECT_EQ(droppedSource({"/src/a.s19"}), "/src/a.s19");
  EXPECT_EQ(droppedSource({}), std::nullopt);
  EXPECT_EQ(droppedSource({""}), std::nullopt);
  EXPECT_EQ(droppedSource({"/src/a.s19", "/src/b.s19"}), std::nullopt);
}

TEST(Presenter, ColoursOfTheRoles) {
  // Black text on a white background makes the mixing easy to check: the muted grey lies 40% of
  // the way from text to background, 0.4 * 255 = 102.
  const Rgb black{0, 0, 0};
  const Rgb white{255, 255, 255};
  EXPECT_EQ(roleColour(ColourRole::Text, black, white), black);
  EXPECT_EQ(roleColour(ColourRole::Muted, black, white), (Rgb{102, 102, 102}));
  EXPECT_EQ(roleColour(ColourRole::Failed, black, white), (Rgb{0x9B, 0, 0}));
  // Each mark's colour differs from the others and from the text.
  std::set<std::tuple<int, int, int>> seen;
  for (const ColourRole role : {ColourRole::Written, ColourRole::Warned, ColourRole::Failed, ColourRole::Text}) {
    const Rgb colour = roleColour(role, black, white);
    // std::set needs an ordering, which a tuple brings along. Two roles with one colour would
    // leave fewer than four entries.
    seen.insert({colour.red, colour.green, colour.blue});
  }
  EXPECT_EQ(seen.size(), 4u);
}

TEST(Presenter, EmptyBeforeTheFirstSplit) {
  const ResultPresenter panel;
  EXPECT_TRUE(panel.lines().empty());
  EXPECT_EQ(panel.text(), "");
}

// Failures first, then warnings, then the files written; each with its mark and colour role.
TEST(Presenter, FailuresFirstThenWarningsThenWritten) {
  // The rows go in as 214, 102, 203, 104, 206 and are regrouped by outcome; within the group of
  // written files that order is kept. 136021.104 was written, but the warning that carries its
  // name moves it up to the warnings, and it is not listed a second time below. A warning with an
  // empty name belongs to the split as a whole and gets a line of its own.
  ResultPresenter panel;
  panel.setCurrentTarget("/roms");
  panel.showReport(report(SplitKind::MainCode,
                          {written("136021.214", Placement::PagedLow), written("136021.102"),
                           failed("136021.203", "not a regular file"), written("136021.104"),
                           written("136021.206")},
                          {{"136021.104", "no byte from code.s19: 0xC000-0xDFFF is empty (all 0xFF)",
                            AddressRange{0xC000, 0xDFFF}},
                           {"", "code.s19 has data at 0x1000-0x1FFF that goes into no ROM file of Split",
                            std::nullopt}}));
  EXPECT_EQ(lineTexts(panel),
            (std::vector<std::string>{
                "\u2717 Split: code.s19   09:05:07",
                "\u2717 136021.203  not written: not a regular file",
                "\u26A0 136021.104  written, but no byte from code.s19: 0xC000-0xDFFF is empty (all 0xFF)",
                "\u26A0 code.s19 has data at 0x1000-0x1FFF that goes into no ROM file of Split",
                "\u2713 136021.214 (low page)  written",
                "\u2713 136021.102  written",
                "\u2713 136021.206  written",
            }));
  // The texts alone do not show the layout: the header is at indent 0 and the rows at 1. Span 0 of
  // a line is its mark, and only the mark takes the outcome's colour; the words after it keep the
  // text colour.
  const std::vector<PanelLine> lines = panel.lines();
  EXPECT_EQ(lines[0].indent, 0);
  // The first result has nothing above it, so it opens no section; compare
  // ResultsOfAnOldTargetAreGreyed, where the second one does.
  EXPECT_FALSE(lines[0].opensSection);
  EXPECT_EQ(lines[0].spans[0].colour, ColourRole::Failed);
  EXPECT_TRUE(lines[0].spans[0].bold);
  EXPECT_EQ(lines[1].indent, 1);
  EXPECT_EQ(lines[1].spans[0].colour, ColourRole::Failed);
  EXPECT_EQ(lines[1].spans[1].colour, ColourRole::Text);
  EXPECT_EQ(lines[2].spans[0].colour, ColourRole::Warned);
  EXPECT_EQ(lines[4].spans[0].colour, ColourRole::Written);
}

TEST(Presenter, HeaderMarkIsTheWorstOfTheSplit) {
  struct Case {
    std::vector<RowOutcome> rows;
    std::vector<SplitWarning> warnings;
    Mark mark;
    ColourRole colour;
  };
  // One failed file is enough for the failed mark although the other was written, and a warning
  // about the whole split is enough for the warned mark although both files were written.
  const Case cases[] = {
      {{written("136021.107"), written("136021.208")}, {}, Mark::Written, ColourRole::Written},
      {{written("136021.107"), written("136021.208")},
       {{"", "is this the right file?", std::nullopt}},
       Mark::Warned,
       ColourRole::Warned},
      {{written("136021.107"), failed("136021.208", "disk full")}, {}, Mark::Failed, ColourRole::Failed},
  };
  for (const Case& c : cases) {
    ResultPresenter panel;
    panel.setCurrentTarget("/roms");
    panel.showReport(report(SplitKind::Sound, c.rows, c.warnings));
    // Copied, so that the checks below do not depend on how long the list returned by lines()
    // lives.
    const PanelLine header = panel.lines().front();
    // markSymbol gives a C string, so one operand has to be a std::string for the + to join texts.
    EXPECT_EQ(header.spans[0].text, markSymbol(c.mark) + std::string(" "));
    EXPECT_EQ(header.spans[0].colour, c.colour);
    EXPECT_EQ(header.spans[1].text, "Split Sound: code.s19   09:05:07");
  }
}

// One reason for more than one file is told once, with the target; every file is still named.
TEST(Presenter, OneReasonIsToldOnce) {
  ResultPresenter panel;
  panel.setCurrentTarget("/roms/missing");
  SplitReport sound = report(SplitKind::Sound, {failed("136021.107", "target directory: No such file or directory"),
                                                failed("136021.208", "target directory: No such file or directory")});
  // Matches the current target set above, so that the result counts as one of the present target
  // and is not greyed.
  sound.target = "/roms/missing";
  panel.showReport(sound);
  EXPECT_EQ(panel.text(),
            "\u2717 Split Sound: code.s19   09:05:07\n"
            "\u2717 no ROM file written to /roms/missing: target directory: No such file or directory\n"
            "\u2717 136021.107  not written\n"
            "\u2717 136021.208  not written");
  // The shared reason is worked out from the rows, so the result itself can be asked for it
  // without a panel.
  EXPECT_EQ(sound.result->sharedFailure(), "target directory: No such file or directory");
  // Two of five files for one reason: told once too, the files written still listed.
  SplitReport some = report(SplitKind::MainCode,
                            {written("136021.214", Placement::PagedLow), failed("136021.102", "disk full"),
                             failed("136021.203", "disk full"), written("136021.104"), written("136021.206")});
  panel.setCurrentTarget("/roms");
  panel.showReport(some);
  EXPECT_EQ(lineTexts(panel)[1], "\u2717 no ROM file written to /roms: disk full");
  // A single failure is not shared with anything, and two failures with different reasons have
  // none in common: in both cases the reasons stay with their rows.
  EXPECT_EQ(SplitResult({"OK", {failed("a", "x"), written("b")}}).sharedFailure(), std::nullopt);
  EXPECT_EQ(SplitResult({"OK", {failed("a", "x"), failed("b", "y")}}).sharedFailure(), std::nullopt);
}

TEST(Presenter, AFailedLoadIsExplainedBesideTheLoadersText) {
  ResultPresenter panel;
  SplitReport bad = report(SplitKind::MainCode, {});
  // A load that failed has no rows, as no file was tried; the loader's text takes the place of
  // "OK". Its last part, 2, is the system's error number ENOENT, which the panel puts into words
  // after the dash.
  bad.result = SplitResult{"SSLex0101e: Error opening file, /work/src/code.s19, 2", {}};
  panel.showReport(bad);
  const std::vector<PanelLine> lines = panel.lines();
  // The lines are indexed next, so a wrong count has to end the test here.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].text(),
            "\u2717 not loaded, no ROM file changed: SSLex0101e: Error opening file, /work/src/code.s19, 2 "
            "\u2014 No such file or directory");
  // The explanation is a span of its own at the end of the line, set in italics to keep it apart
  // from the loader's own words.
  EXPECT_TRUE(lines[1].spans.back().italic);
}

TEST(Presenter, NotRunSaysWhy) {
  ResultPresenter panel;
  SplitReport notRun = report(SplitKind::MainCode, {});
  // Without a result the panel has neither rows nor a loader's text to show, so the reason in
  // `notRun` becomes the only line below the header.
  notRun.result.reset();
  notRun.notRun = kNoTargetYet;
  panel.showReport(notRun);
  EXPECT_EQ(panel.text(), std::string("\u2717 Split: code.s19   09:05:07\n\u2717 ") + kNoTargetYet);
}

// The same source split again by the same button counts up; another source starts again.
TEST(Presenter, RepeatedSplitIsCounted) {
  ResultPresenter panel;
  std::vector<std::string> headers;
  for (int i = 0; i < 3; ++i) {
    // The time is the same in all three reports, so the headers can differ only by the count.
    panel.showReport(report(SplitKind::MainCode, {written("136021.102")}));
    headers.push_back(panel.lines().front().text());
  }
  EXPECT_EQ(headers[0], "\u2713 Split: code.s19   09:05:07");
  EXPECT_EQ(headers[1], "\u2713 Split: code.s19   09:05:07 (2nd time)");
  EXPECT_EQ(headers[2], "\u2713 Split: code.s19   09:05:07 (3rd time)");
  // Only the source differs from the reports before, which is enough to start the count again, so
  // its first header has no suffix.
  SplitReport other = report(SplitKind::MainCode, {written("136021.102")});
  other.source = "/work/src/other.s19";
  panel.showReport(other);
  EXPECT_EQ(panel.lines().front().text(), "\u2713 Split: other.s19   09:05:07");
  // Another button's split leaves the count alone.
  panel.showReport(report(SplitKind::Sound, {written("136021.107")}));
  // `other` was the main code's last source before the sound split came in between, so this is its
  // second time. The front line is still the main code's, as results are listed in the buttons'
  // order and not by time.
  panel.showReport(other);
  EXPECT_EQ(panel.lines().front().text(), "\u2713 Split: other.s19   09:05:07 (2nd time)");
}

TEST(Presenter, OrdinalsForTheRepeatCount) {
  ResultPresenter panel;
  std::map<int, std::string> seen;
  // Starts at 1 so that the key equals the number of the split. 23 rounds reach both the irregular
  // 11th and 12th, which a rule on the last digit alone would make "11st" and "12nd", and the
  // regular 21st, 22nd and 23rd.
  for (int i = 1; i <= 23; ++i) {
    panel.showReport(report(SplitKind::Sound, {written("136021.107")}));
    seen[i] = panel.lines().front().text();
  }
  EXPECT_TRUE(seen[4].ends_with("(4th time)"));
  EXPECT_TRUE(seen[11].ends_with("(11th time)"));
  EXPECT_TRUE(seen[12].ends_with("(12th time)"));
  EXPECT_TRUE(seen[21].ends_with("(21st time)"));
  EXPECT_TRUE(seen[22].ends_with("(22nd time)"));
  EXPECT_TRUE(seen[23].ends_with("(23rd time)"));
}

// Each button keeps its last result, in the buttons' order; a new target greys the results
// written to the old one and says so, but not a load that wrote nothing.
TEST(Presenter, ResultsOfAnOldTargetAreGreyed) {
  ResultPresenter panel;
  panel.setCurrentTarget("/roms");
  SplitReport bad = report(SplitKind::Sound, {});
  // A load that failed: no rows, hence nothing written to any target. That is what exempts this
  // result from the greying below.
  bad.result = SplitResult{"Bad Data checksum.", {}};
  panel.showReport(bad);
  // The reports arrive in the reverse of the buttons' order, so the order checked below cannot
  // come from the order of arrival.
  panel.showReport(report(SplitKind::PageHi, {written("136021.214", Placement::PagedHigh)}));
  panel.showReport(report(SplitKind::MainCode, {written("136021.102")}));
  std::vector<PanelLine> lines = panel.lines();
  // Three results of two lines each: a header and one row or reason.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].text(), "\u2713 Split: code.s19   09:05:07");
  EXPECT_EQ(lines[2].text(), "\u2713 Split MPageHi: code.s19   09:05:07");
  EXPECT_TRUE(lines[2].opensSection);
  EXPECT_EQ(lines[3].text(), "\u2713 136021.214 (high page)  written");
  EXPECT_EQ(lines[4].text(), "\u2717 Split Sound: code.s19   09:05:07");
  EXPECT_EQ(panel.text().find("old target"), std::string::npos);

  panel.setCurrentTarget("/other");
  lines = panel.lines();
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[1].text(), "written to the old target /roms");
  EXPECT_EQ(lines[1].indent, 1);
  EXPECT_TRUE(lines[1].spans[0].italic);
  // The greying covers whole results: header, note and row, including their marks, so the old
  // outcome no longer stands out by colour.
  for (int greyed : {0, 1, 2, 3, 4, 5}) {
    for (const PanelSpan& span : lines[greyed].spans) EXPECT_EQ(span.colour, ColourRole::Muted) << greyed;
  }
  EXPECT_EQ(lines[6].spans[0].colour, ColourRole::Failed);  // the failed load wrote nothing
  EXPECT_EQ(lines[6].text(), "\u2717 Split Sound: code.s19   09:05:07");
}

// A page row names where its other page came from, and how much of it the old file gave.
TEST(Presenter, APagedRowNamesTheOriginOfItsOtherPage) {
  using From = PageOrigin::From;
  struct Case {
    Placement placement;
    PageOrigin origin;
    std::optional<ClockTime> time;
    const char* row;
  };
  // A page from a source is told by the file's name and "split at", one from a ROM file by its
  // full path and "read at". The flag at the end of the origin adds that part of the page came
  // from the old file. Without a time the parenthesis is left out altogether. The page named as
  // kept is the one opposite to the row's placement.
  const Case cases[] = {
      {Placement::PagedLow, {From::Source, "/src/hi.s19", 1, false}, ClockTime{10, 0, 0},
       "\u2713 136021.214 (low page)  written; high page kept from hi.s19 (split at 10:00:00)"},
      {Placement::PagedHigh, {From::RomFile, "/a/136021.214", 1, false}, ClockTime{10, 0, 1},
       "\u2713 136021.214 (high page)  written; low page kept from /a/136021.214 (read at 10:00:01)"},
      {Placement::PagedLow, {From::Source, "/src/hi.s19", 1, true}, ClockTime{10, 0, 2},
       "\u2713 136021.214 (low page)  written; high page partly from the old file, the rest kept from hi.s19 "
       "(split at 10:00:02)"},
      {Placement::PagedLow, {From::Source, "/src/hi.s19", 1, false}, std::nullopt,
       "\u2713 136021.214 (low page)  written; high page kept from hi.s19"},
  };
  for (const Case& c : cases) {
    RowOutcome row = written("136021.214", c.placement);
    row.otherPage = c.origin;
    // The low page is written by "Split" and the high page by "Split MPageHi", so the placement
    // decides which button the report has to come from.
    const SplitKind kind = c.placement == Placement::PagedLow ? SplitKind::MainCode : SplitKind::PageHi;
    SplitReport shown = report(kind, {row});
    shown.otherPageTime = c.time;
    ResultPresenter panel;
    panel.setCurrentTarget("/roms");
    panel.showReport(shown);
    // The report has one row and no warnings, so its last line is that row.
    EXPECT_EQ(lineTexts(panel).back(), c.row);
  }
}

// Gives each test a presenter over its own settings file in a temporary directory, so that no
// state passes from one test to the next or touches the user's settings.
class WindowPresenterTest : public ::testing::Test {
 protected:
  // The fallback tells a key that was never stored from one stored with an empty value.
  std::string read(const char* key) const { return settings_.readString(kSettingsSection, key, "<unset>"); }

  // The order of these three members matters: the settings path is built from dir_ and the
  // presenter from settings_. Members are destroyed in reverse, so the presenter goes first and
  // the directory last.
  TempDir dir_;
  // The file lies in a "config" directory that the fixture itself does not create.
  // AFailedSettingsWriteStopsTheSplit puts a plain file in its place.
  SettingsStore settings_{dir_.path() / "config" / "Tolmar.ini"};
  WindowPresenter presenter_{settings_};
};

TEST_F(WindowPresenterTest, WithoutAStoredTargetNothingIsWritten) {
  presenter_.FormShow();
  EXPECT_EQ(presenter_.targetDirectory(), defaultTargetDirectory());
  const std::string source = dir_.write("main.s19", sRecordSource({{0x8000, pattern(16, 1)}}));
  EXPECT_EQ(presenter_.sourcePreset(SplitKind::MainCode), defaultSourcePattern());
  // True although nothing was written: the result tells whether the button's last file changed,
  // not whether the split succeeded. WatchesEachButtonsLastFile shows the false case.
  EXPECT_TRUE(presenter_.splitChosenFile(SplitKind::MainCode, source, {}));
  EXPECT_EQ(read("LastDir"), source);  // remembered all the same
  EXPECT_EQ(presenter_.sourcePreset(SplitKind::MainCode), source);
  EXPECT_NE(presenter_.panel().text().find(kNoTargetYet), std::string::npos);
  // The default target is only shown; it must not find its way into the settings as if it had been
  // chosen.
  EXPECT_EQ(read(kLastTargetDir), "<unset>");
}

TEST_F(WindowPresenterTest, TheChooserStartsAtTheTargetWhileItExists) {
  presenter_.FormShow();
  EXPECT_EQ(presenter_.chooserStart(), homeDirectory());  // the default names no directory
  std::filesystem::create_directory(dir_.path() / "roms");
  ASSERT_EQ(chooseTarget(presenter_, dir_ / "roms"), "");
  EXPECT_EQ(presenter_.chooserStart(), dir_ / "roms");
  // The target stays chosen but its directory is gone, so the start has to be looked up on disk at
  // each call and not remembered from the choice.
  std::filesystem::remove(dir_.path() / "roms");
  EXPECT_EQ(presenter_.chooserStart(), homeDirectory());
}

TEST_F(WindowPresenterTest, ATargetWithTooLongANameIsRefusedAndNotStored) {
  presenter_.FormShow();
  // The slash makes the name one byte longer than the limit.
  const std::string deep = "/" + std::string(kMaxTargetDirectoryLength, 'd');
  EXPECT_EQ(chooseTarget(presenter_, deep), targetDirectoryProblem(deep));
  // A refusal must leave both places alone: the stored value and the target the presenter works
  // with.
  EXPECT_EQ(read(kLastTargetDir), "<unset>");
  EXPECT_EQ(presenter_.targetDirectory(), defaultTargetDirectory());
}

TEST_F(WindowPresenterTest, SplitsIntoTheChosenTargetAndWarnsByTheButtonsCaption) {
  presenter_.FormShow();
  std::filesystem::create_directory(dir_.path() / "roms");
  EXPECT_EQ(chooseTarget(presenter_, dir_ / "roms"), "");
  EXPECT_EQ(read(kLastTargetDir), dir_ / "roms");
  const std::string source = dir_.write("main.s19", sRecordSource({{0x8000, pattern(16, 1)}}));
  // A main-code file given to the sound button on purpose. Its 16 bytes from 0x8000 end at 0x800F,
  // which is the range the warning has to name, both ends included.
  presenter_.splitChosenFile(SplitKind::Sound, source, {});
  const std::string shown = presenter_.panel().text();
  EXPECT_NE(shown.find("\u26A0 main.s19 has data at 0x8000-0x800F that goes into no ROM file of Split Sound: is "
                       "this the right file for Split Sound?"),
            std::string::npos)
      << shown;
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "roms" / "136021.107"));
}

/// Returns a main-code source that gives bytes to every window of "Split".
std::string fullMainCode() {
  // Two bytes at the start of each window are enough for it not to count as empty. The last byte
  // of data is therefore at 0xE001, the upper end of the ranges in the warnings that tests expect.
  testing::Blocks blocks;
  // Visits 0x6000, 0x8000, 0xA000, 0xC000 and 0xE000. The counter is wider than 16 bits on
  // purpose: the next step is 0x10000, which would wrap to 0 in a std::uint16_t, so the loop would
  // never end.
  for (unsigned address = 0x6000; address <= 0xE000; address += 0x2000)
    blocks[static_cast<std::uint16_t>(address)] = {0x11, 0x22};
  return sRecordSource(blocks);
}

// A file meant for another button: the ROM files are still written, with a warning for each
// empty window and for the data no ROM file of the button receives, named by its caption.
TEST_F(WindowPresenterTest, AWrongFileIsWarnedAboutByTheButtonsCaption) {
  struct Case {
    SplitKind kind;
    std::vector<std::string> warnings;
  };
  // The sound button takes 0x4000-0x7FFF: its first window gets nothing from this file, while
  // 136021.208 gets the two bytes at 0x6000 and needs no warning. PageHi takes just the window at
  // 0x6000, so none of its windows is empty. The range of unused data runs from the first such
  // byte to the last, over the gaps between them.
  const Case cases[] = {
      {SplitKind::Sound,
       {"\u26A0 136021.107  written, but no byte from main.s19: 0x4000-0x5FFF is empty (all 0xFF)",
        "\u26A0 main.s19 has data at 0x8000-0xE001 that goes into no ROM file of Split Sound: is this the right "
        "file for Split Sound?"}},
      {SplitKind::PageHi,
       {"\u26A0 main.s19 has data at 0x8000-0xE001 that goes into no ROM file of Split MPageHi: is this the right "
        "file for Split MPageHi?"}},
  };
  std::filesystem::create_directory(dir_.path() / "roms");
  // Stored before FormShow, so that the presenter starts with this target as it would after an
  // earlier run.
  settings_.writeString(kSettingsSection, kLastTargetDir, dir_ / "roms");
  presenter_.FormShow();
  const std::string source = dir_.write("main.s19", fullMainCode());
  for (const Case& c : cases) {
    presenter_.splitChosenFile(c.kind, source, {});
    const std::vector<PanelLine> lines = presenter_.panel().lines();
    ASSERT_GT(lines.size(), c.warnings.size());
    EXPECT_EQ(lines[0].spans[0].text, "\u26A0 ");
    std::vector<std::string> shown;
    for (std::size_t i = 1; i <= c.warnings.size(); ++i) shown.push_back(lines[i].text());
    EXPECT_EQ(shown, c.warnings);
  }
  EXPECT_FALSE(std::filesystem::is_empty(dir_.path() / "roms"));  // warned, not refused
}

// The names chosen are kept in the settings file and used by every later split, also after a
// restart; the panel's rows name the files as written.
TEST_F(WindowPresenterTest, TheNamesChosenAreKeptAndUsed) {
  std::filesystem::create_directory(dir_.path() / "roms");
  settings_.writeString(kSettingsSection, kLastTargetDir, dir_ / "roms");
  presenter_.FormShow();
  EXPECT_EQ(presenter_.namesChoice(), NamesChoice::Auto);
  // Choosing what is already in force must not create the key.
  presenter_.chooseNames(NamesChoice::Auto);
  EXPECT_EQ(read(kRomNamesKey), "<unset>");  // nothing changed, nothing written
  presenter_.chooseNames(NamesChoice::Mame);
  EXPECT_EQ(read(kRomNamesKey), "mame");

  // A second presenter over the same store acts as the program after a restart: what it knows can
  // only come from the settings.
  WindowPresenter restarted(settings_);
  restarted.FormShow();
  EXPECT_EQ(restarted.namesChoice(), NamesChoice::Mame);
  // 8192 bytes at each address fill both windows of the sound button, so no warning gets between
  // the header and the two rows.
  const std::string sound = dir_.write("sound.s19", sRecordSource({{0x4000, pattern(8192, 1)}, {0x6000, pattern(8192, 2)}}));
  restarted.splitChosenFile(SplitKind::Sound, sound, {9, 5, 7});
  // There is no note about the naming at the end, as there is in EmptyWindowsAreToldOnce, where
  // the choice is still automatic.
  EXPECT_EQ(lineTexts(restarted.panel()),
            (std::vector<std::string>{"\u2713 Split Sound: sound.s19   09:05:07", "\u2713 136021-107.1jk  written",
                                      "\u2713 136021-208.1h  written"}));

  // A value no version writes reads as the automatic choice.
  settings_.writeString(kSettingsSection, kRomNamesKey, "newest");
  WindowPresenter unknown(settings_);
  unknown.FormShow();
  EXPECT_EQ(unknown.namesChoice(), NamesChoice::Auto);
}

// The chooser refuses a name too long for the split actions before anything is created, even
// where it would ask to create the directory.
TEST(ChooserStepTest, DecidesWhatOkDoes) {
  // One byte over the limit, because of the slash.
  const std::string longName = "/" + std::string(kMaxTargetDirectoryLength, 'd');
  using Action = ChooserStep::Action;
  // The length outranks what is on disk: a missing directory would normally lead to the question
  // whether to create it and an existing one to acceptance, but with a name that is too long both
  // end in the same warning. An empty name keeps the chooser open without a word.
  const struct {
    TypedName kind;
    std::string directory;
    Action action;
    std::string warning;
  } cases[] = {
      {TypedName::Empty, "", Action::Stay, ""},
      {TypedName::Directory, "/roms", Action::Accept, ""},
      {TypedName::Missing, "/new/roms", Action::AskToCreate, ""},
      {TypedName::File, "/roms.zip", Action::Warn, "SHOWN is a file, not a directory."},
      {TypedName::Missing, longName, Action::Warn, targetDirectoryProblem(longName)},
      {TypedName::Directory, longName, Action::Warn, targetDirectoryProblem(longName)},
  };
  for (const auto& c : cases) {
    // The start of the name is enough for the trace and keeps the overlong ones out of it. On an
    // empty name substr(0, 20) gives "".
    SCOPED_TRACE(c.directory.substr(0, 20));
    // "SHOWN" is the name as the user sees it, passed apart from the directory so that the test
    // can tell which of the two gets into the message.
    const ChooserStep step = chooserStep(c.kind, c.directory, "SHOWN");
    EXPECT_EQ(step.action, c.action);
    EXPECT_EQ(step.warning, c.warning);
  }
  // Without this, the two rows for the long name could expect an empty warning and still pass.
  EXPECT_FALSE(targetDirectoryProblem(longName).empty());
}

// The window grows with its panel until the work area is full, then the panel scrolls; a
// window grown past the work area's bottom moves up, never above its top.
TEST(FitPanelTest, GrowsThenScrollsAndStaysOnTheScreen) {
  // The client height is panelTop + panel + bottomMargin, and frameHeight comes on top of it. With
  // 1000 pixels of work area the panel can have at most 1000 - 30 - 200 - 15 = 755.
  PanelRoom base;
  base.panelTop = 200;
  base.frameHeight = 30;
  base.areaTop = 0;
  base.areaBottom = 1000;
  base.lineHeight = 13;
  base.bottomMargin = 15;
  base.shown = true;
  // For 400 wanted, the client height is 200 + 400 + 15 = 615, and the window ends at 100 + 645 =
  // 745, so it stays. For 700 the window is 945 high and moves up from 300 to 1000 - 945 = 55. For
  // 5000 the panel stops at 755, the window fills the area from 0, and the rest is reached by
  // scrolling. With nothing wanted, one line of 13 is still kept free.
  const struct {
    const char* what;
    int wanted;
    int windowTop;
    PanelFit fit;
    bool scrolls;
  } cases[] = {
      {"no lines yet: one line's room", 0, 100, {13, 228, 100}, false},
      {"fits where it is", 400, 100, {400, 615, 100}, false},
      {"fits, moved up to stay whole", 700, 300, {700, 915, 55}, false},
      {"fills the work area and scrolls", 5000, 300, {755, 970, 0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PanelRoom room = base;
    room.wanted = c.wanted;
    room.windowTop = c.windowTop;
    const PanelFit fit = fitPanel(room);
    EXPECT_EQ(fit.panelHeight, c.fit.panelHeight);
    EXPECT_EQ(fit.clientHeight, c.fit.clientHeight);
    EXPECT_EQ(fit.windowTop, c.fit.windowTop);
    EXPECT_EQ(fit.scrolls(room), c.scrolls);
  }
  // A window not on the screen yet is not moved; a work area below zero is kept to.
  PanelRoom hidden = base;
  // The same numbers moved the visible window from 300 to 55 above; here only `shown` differs.
  hidden.wanted = 700;
  hidden.windowTop = 300;
  hidden.shown = false;
  EXPECT_EQ(fitPanel(hidden).windowTop, 300);
  // A screen below the first one: the window goes up to this area's top at 1000, not to 0, which
  // would put it on the other screen.
  PanelRoom second = base;
  second.areaTop = 1000;
  second.areaBottom = 2000;
  second.wanted = 5000;
  second.windowTop = 1500;
  EXPECT_EQ(fitPanel(second).windowTop, 1000);
}

TEST(NamesChoiceCaptionTest, NamesEachChoiceWithAnExample) {
  EXPECT_EQ(namesChoiceCaption(NamesChoice::Auto), "As the folder's ROM files are named");
  // The note checked in EmptyWindowsAreToldOnce quotes this caption to tell the user what to
  // choose, so the two texts have to change together.
  EXPECT_EQ(namesChoiceCaption(NamesChoice::Mame), "Today's MAME names (136021.214.1f, ...)");
  EXPECT_EQ(namesChoiceCaption(NamesChoice::Design), "The classic names (136021.214, ...)");
}

// Several ROM files that got nothing from the source: said once, naming them and the addresses,
// and each row keeps its mark without repeating it.
TEST_F(WindowPresenterTest, EmptyWindowsAreToldOnce) {
  std::filesystem::create_directory(dir_.path() / "roms");
  settings_.writeString(kSettingsSection, kLastTargetDir, dir_ / "roms");
  presenter_.FormShow();
  // One byte at 0x4000 and one at 0x6000. "Split" takes only the second, for the low page of
  // 136021.214; its four other windows from 0x8000 up stay empty. The byte at 0x4000 goes nowhere
  // and is told as the range 0x4000-0x4000, as both ends are included.
  const std::string sound = dir_.write("sound.s19", sRecordSource({{0x4000, {1}}, {0x6000, {2}}}));
  presenter_.splitChosenFile(SplitKind::MainCode, sound, {9, 5, 7});
  // The four empty windows adjoin, so they are told as the one range 0x8000-0xFFFF, and their rows
  // follow directly under that line. In the last text, / binds tighter than +, so the path is put
  // together first and then joined with the words around it.
  EXPECT_EQ(lineTexts(presenter_.panel()),
            (std::vector<std::string>{
                "\u26A0 Split: sound.s19   09:05:07",
                "\u26A0 136021.102, 136021.203, 136021.104, 136021.206: no byte from sound.s19: 0x8000-0xFFFF is "
                "empty (all 0xFF)",
                "\u26A0 136021.102  written, all 0xFF",
                "\u26A0 136021.203  written, all 0xFF",
                "\u26A0 136021.104  written, all 0xFF",
                "\u26A0 136021.206  written, all 0xFF",
                "\u26A0 sound.s19 has data at 0x4000-0x4000 that goes into no ROM file of Split: is this the "
                "right file for Split?",
                "\u2713 136021.214 (low page)  written",
                "the ROM files in " + dir_ / "roms" +
                    " have the classic names, as it holds none of the board's ROM files yet; for today's MAME "
                    "names (such as 136021.102.1hj), choose \u201CToday's MAME names (136021.214.1f, ...)\u201D "
                    "under Target Path",
            }));
  // The note has no mark: it starts where the rows' text does.
  EXPECT_TRUE(presenter_.panel().lines().front().marked);
  EXPECT_FALSE(presenter_.panel().lines().back().marked);
}

// Choosing a target takes away "no target directory chosen yet"; a refused split does not count
// as a time, and the count starts again in another target.
TEST_F(WindowPresenterTest, RepeatsCountSplitsThatRanIntoOneTarget) {
  presenter_.FormShow();
  const std::string source = dir_.write("sound.s19", sRecordSource({{0x4000, {1}}, {0x6000, {2}}}));
  presenter_.splitChosenFile(SplitKind::Sound, source, {9, 0, 0});
  // The same source by the same button, yet without "(2nd time)", as neither attempt got as far as
  // running.
  presenter_.splitChosenFile(SplitKind::Sound, source, {9, 0, 1});
  EXPECT_EQ(lineTexts(presenter_.panel()).front(), "\u2717 Split Sound: sound.s19   09:00:01");
  for (const char* target : {"a", "b"}) std::filesystem::create_directory(dir_.path() / target);
  EXPECT_EQ(chooseTarget(presenter_, dir_ / "a"), "");
  EXPECT_EQ(presenter_.panel().text(), "");  // the refusal has been answered

  std::vector<std::string> headers;
  // "a" is chosen twice on purpose: choosing the present target again does not reset the count,
  // while going on to "b" does.
  for (const char* target : {"a", "a", "b"}) {
    EXPECT_EQ(chooseTarget(presenter_, dir_ / target), "");
    presenter_.split(SplitKind::Sound, source, {9, 1, 0});
    headers.push_back(lineTexts(presenter_.panel()).front());
  }
  EXPECT_EQ(headers, (std::vector<std::string>{"\u2713 Split Sound: sound.s19   09:01:00",
                                               "\u2713 Split Sound: sound.s19   09:01:00 (2nd time)",
                                               "\u2713 Split Sound: sound.s19   09:01:00"}));
}

// Within one run, a page of 136021.214 written into a target without that file keeps the
// other page of an earlier split (or of the file an earlier split read): the row says which.
TEST_F(WindowPresenterTest, APagedRowSaysWhereItsOtherPageCameFrom) {
  // The steps build on each other within one presenter: what a split wrote or read is remembered
  // across targets and fills the missing page of a later one.
  presenter_.FormShow();
  for (const char* target : {"a", "b", "c", "d", "e"}) std::filesystem::create_directory(dir_.path() / target);
  // A complete old file with one recognisable byte in both pages, so that the check at the end can
  // tell whose low page was kept.
  writeBytes(dir_ / "d/136021.214", std::string(kPagedRomSize, '\x5A'));
  const std::string main = dir_.write("main.s19", fullMainCode());
  const std::string hi = dir_.write("hi.s19", sRecordSource({{0x6000, {3}}}));
  // Finds the row of the page just written. The name includes the page, as both buttons write to
  // the same ROM file and the results of both stay in the panel.
  const auto pagedRow = [&](SplitKind kind) {
    const std::string name = kind == SplitKind::PageHi ? "136021.214 (high page)" : "136021.214 (low page)";
    for (const std::string& line : lineTexts(presenter_.panel()))
      if (line.find(name) != std::string::npos) return line;
    // Spelled as std::string so that both returns of the lambda have the same type. An absent row
    // shows up as a comparison with an empty text.
    return std::string();
  };
  struct Step {
    const char* target;
    SplitKind kind;
    // A reference to `main` or `hi`, which are declared before the table and outlive it.
    const std::string& source;
    ClockTime time;
    std::string row;
  };
  // In "a" nothing was split before, so there is no page to keep. "b" takes its high page from
  // that split, and "c" its low page from the one in "b". In "d" the existing file is read, and
  // its low page takes the place of the main code's as the latest known, which is why "e" names
  // that file and the time 10:07:00.
  const Step steps[] = {
      {"a", SplitKind::PageHi, hi, {10, 0, 0}, "\u2713 136021.214 (high page)  written"},
      {"b", SplitKind::MainCode, main, {10, 5, 0},
       "\u2713 136021.214 (low page)  written; high page kept from hi.s19 (split at 10:00:00)"},
      {"c", SplitKind::PageHi, hi, {10, 6, 0},
       "\u2713 136021.214 (high page)  written; low page kept from main.s19 (split at 10:05:00)"},
      // The file there holds both pages: nothing kept from earlier.
      {"d", SplitKind::PageHi, hi, {10, 7, 0}, "\u2713 136021.214 (high page)  written"},
      {"e", SplitKind::PageHi, hi, {10, 8, 0},
       "\u2713 136021.214 (high page)  written; low page kept from " + (dir_ / "d/136021.214") +
           " (read at 10:07:00)"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.target);
    EXPECT_EQ(chooseTarget(presenter_, dir_ / step.target), "");
    presenter_.splitChosenFile(step.kind, step.source, step.time);
    EXPECT_EQ(pagedRow(step.kind), step.row);
  }
  // The low page is the first half of the file. It must hold the old file's bytes, not merely be
  // described as kept in the row.
  EXPECT_EQ(testing::readBytes(dir_ / "e/136021.214").substr(0, kWindowSize), std::string(kWindowSize, '\x5A'));
}

// A target that cannot take files: the reason is told once, with the directory it is about,
// and every file is still named.
TEST_F(WindowPresenterTest, AnUnusableTargetIsToldOnce) {
  // Neither "roms" nor "missing" exists.
  const std::string target = dir_ / "roms/missing";
  settings_.writeString(kSettingsSection, kLastTargetDir, target);
  presenter_.FormShow();
  presenter_.splitChosenFile(SplitKind::Sound, dir_.write("code.s19", sRecordSource({{0x4000, {0x42}}})), {});
  const std::string shown = presenter_.panel().text();
  EXPECT_NE(shown.find("\u2717 no ROM file written to " + target +
                       ": target directory: No such file or directory\n"
                       "\u2717 136021.107  not written\n"),
            std::string::npos)
      << shown;
  // The second file's row has to be the very end of the panel, so nothing may follow it, and it
  // must not repeat the reason.
  EXPECT_TRUE(shown.ends_with("\u2717 136021.208  not written")) << shown;
  // Reporting the missing directory must not create it.
  EXPECT_FALSE(std::filesystem::exists(target));
}

// The watch follows each button's last file, and splits again only the buttons whose file changed.
TEST(Presenter, TheWatchLineNamesTheFilesAndItsTipTheirPaths) {
  EXPECT_EQ(watchLineText({}), "watching nothing yet: the files split from now on");
  EXPECT_EQ(watchToolTipText({}), "");
  const std::vector<std::string> sources = {"/src/main.s19", "/src/sound/snd.hex"};
  EXPECT_EQ(watchLineText(sources), "watching main.s19, snd.hex");
  // The tip gives the full paths, one to a line without a line break at the end, as the line
  // itself shows file names only and two sources may share one.
  EXPECT_EQ(watchToolTipText(sources), "/src/main.s19\n/src/sound/snd.hex");
}

TEST_F(WindowPresenterTest, WatchesEachButtonsLastFile) {
  settings_.writeString(kSettingsSection, kLastTargetDir, dir_ / "roms");
  std::filesystem::create_directory(dir_.path() / "roms");
  presenter_.FormShow();
  EXPECT_TRUE(presenter_.watchedSources().empty());
  const std::string sound = dir_.write("sound.s19", sRecordSource({{0x4000, {1}}}));
  const std::string missing = dir_ / "nowhere/main.s19";
  // True because the button had no file before. The same source again gives false, and a path that
  // does not exist still counts as a new last file.
  EXPECT_TRUE(presenter_.splitChosenFile(SplitKind::Sound, sound, {}));
  EXPECT_FALSE(presenter_.split(SplitKind::Sound, sound, {}));  // the same file: no change
  EXPECT_TRUE(presenter_.splitChosenFile(SplitKind::MainCode, missing, {}));
  // The missing file became the main button's last source but is not watched; the sound file still
  // is.
  EXPECT_EQ(presenter_.watchedSources(), std::vector<std::string>{sound});
  EXPECT_EQ(presenter_.buttonsToSplitAgain({sound}), std::vector<SplitKind>{SplitKind::Sound});
  EXPECT_EQ(presenter_.buttonsToSplitAgain({dir_ / "other.s19"}), std::vector<SplitKind>{});
  // A button that was never used has an empty last source.
  EXPECT_EQ(presenter_.lastSource(SplitKind::PageHi), "");
}

// A round of the watch writes all its files or none: with the main code broken, the changed
// sound code is held back and says why, no ROM file changes, and the main code keeps the
// emulator waiting. Once the main code loads, the next round splits both; a button press
// is a round of one file.
TEST_F(WindowPresenterTest, ARoundWritesAllItsFilesOrNone) {
  const std::string roms = dir_ / "roms";
  std::filesystem::create_directory(roms);
  ASSERT_EQ(chooseTarget(presenter_, roms), "");
  const std::string main = dir_.write("main.s19", sRecordSource({{0x8000, pattern(8192, 1)}}));
  // Data for the second window of the sound button, 0x6000-0x7FFF, which goes into 136021.208.
  // That is the file the test follows from here on.
  const std::string sound = dir_.write("sound.s19", sRecordSource({{0x6000, pattern(8192, 2)}}));
  presenter_.splitChosenFile(SplitKind::MainCode, main, {});
  presenter_.splitChosenFile(SplitKind::Sound, sound, {});
  // Complete although both files leave windows empty: warnings do not make a split a failed one.
  EXPECT_EQ(presenter_.lastSplit(), LastSplit::Complete);
  // Kept to prove later, byte for byte, that a held-back round did not touch the file.
  const std::string soundRom = testing::readBytes(roms + "/136021.208");

  const std::string goodMain = testing::readBytes(main);
  // The good text stays in front and one record with a wrong checksum is added, so a single bad
  // record has to be enough to refuse the whole file.
  writeBytes(main, goodMain + testing::withWrongChecksum(testing::s1Record(0x8000, {1, 2})));
  // New contents for the sound code, so that a write by mistake would show in 136021.208.
  writeBytes(sound, sRecordSource({{0x6000, pattern(8192, 9)}}));
  presenter_.splitChanged({main, sound}, {}, {10, 0, 0});
  EXPECT_EQ(presenter_.lastSplit(), LastSplit::Failed);
  EXPECT_EQ(presenter_.waitingOn(), main);
  EXPECT_EQ(testing::readBytes(roms + "/136021.208"), soundRom);
  EXPECT_NE(presenter_.panel().text().find(heldBackText("main.s19")), std::string::npos) << presenter_.panel().text();

  // A change of the sound code alone: the main code still does not load, so nothing is written.
  presenter_.splitChanged({sound}, {}, {10, 0, 1});
  // The round has to include the main code although only the sound code is reported as changed;
  // otherwise the sound code would load and be written alone.
  EXPECT_EQ(presenter_.lastSplit(), LastSplit::Failed);
  EXPECT_EQ(testing::readBytes(roms + "/136021.208"), soundRom);

  writeBytes(main, goodMain);
  // Only the main code is reported this time. The sound code held back earlier must be remembered,
  // as the check of 136021.208 against the new contents shows.
  presenter_.splitChanged({main}, {}, {10, 0, 2});
  EXPECT_EQ(presenter_.lastSplit(), LastSplit::Complete);
  EXPECT_EQ(presenter_.waitingOn(), "");
  EXPECT_EQ(testing::readBytes(roms + "/136021.208"), testing::imageWindow({{0x6000, pattern(8192, 9)}}, 0x6000));

  // A button press splits its file alone; a broken one elsewhere keeps the emulator waiting.
  writeBytes(main, testing::withWrongChecksum(testing::s1Record(0x8000, {1, 2})));
  presenter_.split(SplitKind::MainCode, main, {10, 0, 3});
  presenter_.split(SplitKind::Sound, sound, {10, 0, 4});
  // lastSplit speaks for the latest split alone, which was the sound code's, while waitingOn still
  // names the main code that does not load.
  EXPECT_EQ(presenter_.lastSplit(), LastSplit::Complete);
  EXPECT_EQ(presenter_.waitingOn(), main);
}

// A file the watch took without its end record is split with a warning that says so.
TEST_F(WindowPresenterTest, AFileTakenWithoutItsEndRecordIsWarnedAbout) {
  const std::string roms = dir_ / "roms";
  std::filesystem::create_directory(roms);
  ASSERT_EQ(chooseTarget(presenter_, roms), "");
  std::string text = sRecordSource({{0x6000, pattern(8192, 2)}});
  // Cuts the text off before its end record. The search cannot hit the data, as the records are
  // written in hexadecimal digits and S is none of them.
  const std::string sound = dir_.write("sound.s19", text.substr(0, text.find("S9")));
  presenter_.splitChosenFile(SplitKind::Sound, sound, {});
  // splitChanged works on the buttons' last files, so the button needs the split before it. The
  // second list names the files that were taken without an end record.
  presenter_.splitChanged({sound}, {sound}, {10, 0, 0});
  EXPECT_NE(presenter_.panel().text().find("sound.s19: no end record"), std::string::npos) << presenter_.panel().text();
}

TEST_F(WindowPresenterTest, TheSettleTimeComesFromTheSettings) {
  struct Case {
    const char* stored;
    std::chrono::milliseconds settle;
  };
  // Whole numbers from 0 to 60000 are accepted, both ends included. Anything else gives the
  // default and is not pulled to the nearest limit: 60001 does not become 60000, and "1.5" does
  // not become 1.
  const Case cases[] = {
      {"", SourceWatch::kDefaultSettle}, {"250", std::chrono::milliseconds(250)},
      {"0", std::chrono::milliseconds(0)}, {"60000", std::chrono::milliseconds(60000)},
      {"60001", SourceWatch::kDefaultSettle}, {"-1", SourceWatch::kDefaultSettle},
      {"1.5", SourceWatch::kDefaultSettle}, {"lots", SourceWatch::kDefaultSettle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    settings_.writeString(kSettingsSection, kSettleTimeKey, c.stored);
    // The value is read from the settings at the call, so a changed setting counts without another
    // FormShow.
    EXPECT_EQ(presenter_.settleTime(), c.settle);
  }
}

// A settings file that cannot be written ends the action before anything loads.
TEST_F(WindowPresenterTest, AFailedSettingsWriteStopsTheSplit) {
  // A plain file where the settings directory should be makes the write fail whatever the user's
  // rights, while a read-only directory would not stop root.
  writeBytes(dir_ / "config", "not a directory");
  presenter_.FormShow();
  const std::string source = dir_.write("main.s19", sRecordSource({{0x8000, {1}}}));
  // The choice of file is stored before the source is loaded, so the exception comes before there
  // is anything to report and the panel stays empty.
  EXPECT_THROW(presenter_.splitChosenFile(SplitKind::MainCode, source, {}), SettingsWriteError);
  // The directory itself is a valid target, so the exception can only come from storing it. The
  // new target must not take effect without having been stored, which the last check confirms.
  EXPECT_THROW(chooseTarget(presenter_, dir_.path().string()), SettingsWriteError);
  EXPECT_EQ(presenter_.panel().text(), "");
  EXPECT_EQ(presenter_.targetDirectory(), defaultTargetDirectory());
}

}  // namespace
}  // namespace varnick
