// The Windows window driven in its own process: its controls as designed, splits through the
// dialog seam answered by the test, a dropped file, the target chooser and the error box; the
// emulator loop's panel with a stand-in emulator (window-emulator-stand-in.exe, beside this
// program).
#include "main_window.h"

#include <gtest/gtest.h>
#include <shellapi.h>
#include <shlobj.h>

#include <commctrl.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "dialogs.h"
#include "loop_panel.h"
#include "result_panel.h"
#include "rom_marks.h"
#include "select_dir_dlg.h"
#include "settings_store.h"
#include "split_fixtures.h"
#include "text.h"

namespace varnick::win {
namespace {

using testing::pattern;
using testing::sRecordSource;
using testing::TempDir;

/// Answers the window's questions from queues; records what it showed.
class FakeDialogs final : public Dialogs {
 public:
  std::optional<std::string> openFile(HWND, const std::string& preset) override {
    presets.push_back(preset);
    if (files.empty()) return std::nullopt;
    auto next = files.front();
    files.pop_front();
    return next;
  }
  std::optional<std::string> selectDirectory(HWND, const std::string&, NamesChoice* names) override {
    namesOffered.push_back(*names);
    if (directories.empty()) return std::nullopt;
    auto next = directories.front();
    directories.pop_front();
    if (next && !namesChosen.empty()) {
      *names = namesChosen.front();
      namesChosen.pop_front();
    }
    return next;
  }
  void showError(HWND, const std::string& text, const std::string& details) override {
    errors.push_back(text + (details.empty() ? "" : " | " + details));
  }
  std::optional<std::string> askCommand(HWND, const std::string& current) override {
    commandsOffered.push_back(current);
    return next(commands);
  }
  std::optional<std::string> chooseReference(HWND, ReferenceKind kind, const std::string&) override {
    referenceKinds.push_back(kind);
    return next(references);
  }

  std::deque<std::optional<std::string>> files;
  std::deque<std::optional<std::string>> directories;
  std::deque<NamesChoice> namesChosen;  ///< with each directory answered; none: as offered
  std::vector<NamesChoice> namesOffered;
  std::vector<std::string> presets;
  std::vector<std::string> errors;
  // The loop's questions; an empty queue answers "cancelled".
  std::deque<std::string> commands;
  std::deque<std::string> references;
  std::vector<std::string> commandsOffered;
  std::vector<ReferenceKind> referenceKinds;

 private:
  static std::optional<std::string> next(std::deque<std::string>& answers) {
    if (answers.empty()) return std::nullopt;
    std::string answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

std::string textOf(HWND window) { return utf8(windowText(window)); }

/// Returns where `control` stands in its parent's client area.
RECT placeOf(HWND control) {
  // Filled in screen coordinates, then mapped to the parent as two points, the top left and the
  // bottom right corner; hence the count of 2.
  RECT rect{};
  ::GetWindowRect(control, &rect);
  ::MapWindowPoints(nullptr, ::GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

/// Returns true when `control` shows whenever its window does.
bool shownIn(HWND control) { return (::GetWindowLongPtrW(control, GWL_STYLE) & WS_VISIBLE) != 0; }

// The click is sent, not posted, so the button's handler has run when this returns. Answers must
// therefore be queued before the click, and results can be read right after it.
void click(HWND button) { ::SendMessageW(button, BM_CLICK, 0, 0); }

/// Drops `files` on `target` as the shell does: a WM_DROPFILES with wide names.
void drop(HWND target, const std::vector<std::string>& files) {
  // Each name ends with a NUL and one more NUL closes the list: "a" and "b" become a, NUL, b, NUL,
  // NUL.
  std::wstring names;
  for (const std::string& file : files) names += wide(file) + L'\0';
  names += L'\0';
  // GHND gives movable, zeroed memory, so the header's fields not set below are zero. The size
  // counts the NULs already in `names`. By the shell's convention the receiver of WM_DROPFILES
  // releases the memory, so it is not freed here.
  const HGLOBAL memory = ::GlobalAlloc(GHND, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
  auto* header = static_cast<DROPFILES*>(::GlobalLock(memory));
  // The offset in bytes from the header to the list, the same place as `header + 1` below.
  header->pFiles = sizeof(DROPFILES);
  header->fWide = TRUE;
  std::copy(names.begin(), names.end(), reinterpret_cast<wchar_t*>(header + 1));
  ::GlobalUnlock(memory);
  ::SendMessageW(target, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
}

// The window is shown only where a test is about what shows: without a window manager (Xvfb)
// wine waits two seconds for a shown window to be hidden again.
class WindowTest : public ::testing::Test {
 protected:
  // The members, `form_` among them, are built before this body runs, so the window exists before
  // the "roms" directory and the source do.
  WindowTest() {
    std::filesystem::create_directory(dir_.path() / "roms");
    // 0xA000 bytes from 0x6000 end at 0xFFFF, so the source fills the address range up to the top
    // of 64 KiB.
    source_ = dir_.write("main.s19", sRecordSource({{0x6000, pattern(0xA000, 1)}}));
  }

  /// Chooses the target "roms" through "Target Path".
  void chooseTarget() {
    // The answer is queued first because the click asks for it at once and uses it up; later
    // clicks on "Target Path" find the queue empty again.
    dialogs_.directories.push_back((dir_.path() / "roms").string());
    click(form_.control("Button4"));
  }
  // Reads through the store the window writes to. The fallback "<unset>" lets a test tell a key
  // that was never written from one that holds a value.
  std::string read(const char* key) const { return settings_.readString(kSettingsSection, key, "<unset>"); }

  // The order of these members matters. The settings path is built from `dir_`, and `form_` keeps
  // using `dialogs_` and `settings_`, so it is declared last: built after them and destroyed
  // before them.
  TempDir dir_;
  std::string source_;
  SettingsStore settings_{dir_.path() / "config" / "Tolmar.ini"};
  FakeDialogs dialogs_;
  TForm1 form_{dialogs_, settings_};
};

TEST_F(WindowTest, ControlsStandAsDesigned) {
  // This runs FormShow as well, which is why the test does not call it; SW_SHOWNOACTIVATE leaves
  // the focus where it was.
  form_.show(SW_SHOWNOACTIVATE);
  EXPECT_EQ(textOf(form_.handle()), kWindowTitle);
  // Before a target is chosen, the top line shows the default, which names no directory.
  EXPECT_EQ(textOf(form_.control("Label1")), defaultTargetDirectory());
  // Holds addresses that are used after the loop below, so the presenter's functions must hand out
  // objects that live on, not temporaries.
  std::vector<const ControlView*> views = {&targetButton(), &targetButtonLabel(), &targetLine()};
  for (const SplitButtonView& split : splitButtons()) {
    views.push_back(&split.button);
    views.push_back(&split.label);
  }
  const int dpi = form_.dpi();
  for (const ControlView* view : views) {
    const HWND control = form_.control(view->name);
    ASSERT_NE(control, nullptr) << view->name;
    // The target line is recognised by its address, which needs targetLine() to return the same
    // object each time. It shows the directory instead of its caption, and that text was checked
    // above.
    if (view != &targetLine()) {
      EXPECT_EQ(textOf(control), view->caption) << view->name;
    }
    // The design's numbers are for 96 pixels per inch: a left edge of 10 stands at 15 when the
    // window is at 144. Widths are not compared here; the right edges are checked at the end of
    // the test.
    const RECT place = placeOf(control);
    EXPECT_EQ(place.left, MulDiv(view->geometry.left, dpi, 96)) << view->name;
    EXPECT_EQ(place.top, MulDiv(view->geometry.top, dpi, 96)) << view->name;
    EXPECT_EQ(place.bottom - place.top, MulDiv(view->geometry.height, dpi, 96)) << view->name;
  }
  // A fixed dialog frame: no sizing border, no minimize or maximize button.
  const LONG_PTR style = ::GetWindowLongPtrW(form_.handle(), GWL_STYLE);
  EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);
  RECT client{};
  ::GetClientRect(form_.handle(), &client);
  // A lower bound, not an equality: the client area may be wider than designed where the captions
  // need more room.
  EXPECT_GE(client.right, MulDiv(design::kClientWidth, dpi, 96));
  // Every label shows its whole caption inside the window.
  for (const ControlView* view : views) EXPECT_LE(placeOf(form_.control(view->name)).right, client.right) << view->name;
}

TEST_F(WindowTest, MovedToAScreenOfTwiceTheDpiEverythingIsTwiceAsLarge) {
  // FormShow without show(): the state is read and the controls are filled while the window stays
  // hidden.
  form_.FormShow();
  chooseTarget();
  dialogs_.files.push_back(source_);
  click(form_.control("Button1"));
  const int before = form_.dpi();
  RECT client{};
  ::GetClientRect(form_.handle(), &client);
  // WM_DPICHANGED brings a proposed window rectangle. This one is 1 by 1, so the sizes expected
  // below can come only from the window's own layout, not from the proposal.
  const RECT suggested{0, 0, 1, 1};
  ::SendMessageW(form_.handle(), WM_DPICHANGED, MAKEWPARAM(2 * before, 2 * before),
                 reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(form_.dpi(), 2 * before);
  // The expected values are scaled from the design and not doubled from the first layout, where
  // rounding would differ: 5 design pixels are 6 at 120 pixels per inch but 13 at 240.
  for (const SplitButtonView& split : splitButtons()) {
    const RECT place = placeOf(form_.control(split.button.name));
    EXPECT_EQ(place.left, MulDiv(split.button.geometry.left, 2 * before, 96)) << split.button.name;
    EXPECT_EQ(place.bottom - place.top, MulDiv(split.button.geometry.height, 2 * before, 96)) << split.button.name;
  }
  // The width may miss the double by a twentieth of the first width: from 400 pixels, 780 to 820
  // pass. The height has to grow, but by no set amount, as lines may wrap elsewhere in the new
  // font.
  RECT larger{};
  ::GetClientRect(form_.handle(), &larger);
  // Text is measured anew in the larger font, whose widths do not quite double.
  EXPECT_NEAR(larger.right, 2 * client.right, client.right / 20);
  EXPECT_GE(larger.right, MulDiv(design::kClientWidth, 2 * before, 96));
  EXPECT_GT(larger.bottom, client.bottom);
}

TEST_F(WindowTest, WithoutATargetNothingIsWrittenAndTheRowSaysWhy) {
  form_.FormShow();
  dialogs_.files.push_back(source_);
  click(form_.control("Button1"));
  EXPECT_NE(form_.resultText().find(kNoTargetYet), std::string::npos) << form_.resultText();
  // The chosen file is remembered although nothing was split, and the value is the file's whole
  // path, not its directory.
  EXPECT_EQ(read("LastDir"), source_);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / "roms"));
}

TEST_F(WindowTest, SplitsIntoTheChosenTargetAndCountsARepeat) {
  form_.FormShow();
  chooseTarget();
  EXPECT_EQ(textOf(form_.control("Label1")), (dir_.path() / "roms").string());
  EXPECT_EQ(read(kLastTargetDir), (dir_.path() / "roms").string());

  dialogs_.files.push_back(source_);
  click(form_.control("Button1"));
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "roms" / "136021.102"));
  const std::string first = form_.resultText();
  // Searching backwards from position 0 can match at the start alone, so this asks whether the
  // text begins with the tick.
  EXPECT_EQ(first.rfind("\u2713", 0), 0u) << first;  // the split's header carries its mark
  EXPECT_EQ(first.find("2nd time"), std::string::npos) << first;

  // The dialog opens on the file chosen last.
  dialogs_.files.push_back(source_);
  click(form_.control("Button1"));
  // `presets` has one entry per question; the last belongs to the second click and must be the
  // file answered to the first.
  EXPECT_EQ(dialogs_.presets.back(), source_);
  EXPECT_NE(form_.resultText().find("(2nd time)"), std::string::npos) << form_.resultText();
  EXPECT_TRUE(dialogs_.errors.empty());
}

// The names chosen with the target are stored, offered the next time, and name the files.
TEST_F(WindowTest, TheNamesChosenWithTheTargetNameTheFiles) {
  form_.FormShow();
  // Queued before chooseTarget(), because the fake hands the choice over together with the
  // directory it answers.
  dialogs_.namesChosen.push_back(NamesChoice::Mame);
  chooseTarget();
  EXPECT_EQ(read(kRomNamesKey), "mame");
  dialogs_.files.push_back(source_);
  click(form_.control("Button1"));
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "roms" / "136021.102.1hj"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "roms" / "136021.102"));
  EXPECT_NE(form_.resultText().find("136021.102.1hj  written"), std::string::npos) << form_.resultText();
  // No directory is queued, so this question is cancelled, yet the names offered with it are
  // recorded. That makes the second entry checked below, which shows that the stored choice is
  // offered again.
  click(form_.control("Button4"));  // cancelled
  EXPECT_EQ(dialogs_.namesOffered, (std::vector<NamesChoice>{NamesChoice::Auto, NamesChoice::Mame}));
}

TEST_F(WindowTest, ThePanelsTextIsCopied) {
  form_.FormShow();
  chooseTarget();
  dialogs_.files.push_back(source_);
  click(form_.control("Button1"));
  ASSERT_TRUE(form_.copyResults());
  ASSERT_TRUE(::OpenClipboard(nullptr));
  const HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
  // The clipboard owns this memory, so the text is copied out before the clipboard is closed and
  // the handle is not freed. A null handle becomes an empty text and fails at the comparison
  // instead of crashing here.
  const std::wstring copied = data != nullptr ? static_cast<const wchar_t*>(::GlobalLock(data)) : L"";
  if (data != nullptr) ::GlobalUnlock(data);
  ::CloseClipboard();
  // The panel separates lines with a line feed, the clipboard with carriage return and line feed:
  // "a\nb\n" is expected as "a\r\nb\r\n".
  std::string expected;
  for (const char c : form_.resultText()) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(utf8(copied), expected);
}

// A target is chosen first, so that the empty "roms" directory is owed to the cancelled question
// and not to a missing target.
TEST_F(WindowTest, CancellingStoresAndWritesNothing) {
  form_.FormShow();
  chooseTarget();
  dialogs_.files.push_back(std::nullopt);
  click(form_.control("Button3"));
  EXPECT_EQ(read("LastDirSound"), "<unset>");
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / "roms"));
  EXPECT_EQ(form_.resultText(), "");
}

TEST_F(WindowTest, AFileDroppedOnAButtonIsSplitByIt) {
  form_.FormShow();
  chooseTarget();
  // The refused drop has to come first: once the single file is dropped, the key is set and could
  // no longer show that nothing happened.
  drop(form_.control("Button3"), {source_, source_});  // several files: none is split
  EXPECT_EQ(read("LastDirSound"), "<unset>");
  drop(form_.control("Button3"), {source_});
  EXPECT_EQ(read("LastDirSound"), source_);
  // Another button's split of the same source makes a differently named file, which shows that the
  // button dropped on decides the split.
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "roms" / "136021.107"));
}

TEST_F(WindowTest, ALongPathWrapsAndTheWindowGrowsWithThePanel) {
  form_.FormShow();
  chooseTarget();
  RECT before{};
  ::GetWindowRect(form_.handle(), &before);
  // 150 letters without a blank leave the wrapping no place to break but inside the name. The
  // directory does not exist, so the row reports a file that could not be read.
  const std::string deep = (dir_.path() / std::string(150, 'd') / "missing.s19").string();
  dialogs_.files.push_back(deep);
  click(form_.control("Button2"));
  RECT after{};
  ::GetWindowRect(form_.handle(), &after);
  // Sizes are compared rather than edges, so a window that moved while growing still passes. The
  // added text must cost height and leave the width alone.
  EXPECT_GT(after.bottom - after.top, before.bottom - before.top);
  EXPECT_EQ(after.right - after.left, before.right - before.left);
  EXPECT_NE(form_.resultText().find("missing.s19"), std::string::npos) << form_.resultText();
}

TEST_F(WindowTest, AFailedSettingsWriteIsShownInTheErrorBox) {
  // The settings file's place is taken by a directory: it cannot be written.
  std::filesystem::create_directories(dir_.path() / "config" / "Tolmar.ini");
  form_.FormShow();
  dialogs_.files.push_back(source_);
  click(form_.control("Button1"));
  // Exactly one box for the start and the split together. It is an ASSERT because the next line
  // reads the first entry, which must exist.
  ASSERT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_EQ(dialogs_.errors[0].rfind("Unable to write to Tolmar.ini.", 0), 0u) << dialogs_.errors[0];
}

// A settings file far larger than any is told once at start; what came before the bound is read.
TEST_F(WindowTest, AHugeSettingsFileIsToldOnceAtStart) {
  // Written through the store before the padding is appended, so this setting stands at the front
  // of the file, within the part that is still read.
  settings_.writeString(kSettingsSection, kLastTargetDir, (dir_.path() / "roms").string());
  {
    // Binary mode keeps each line feed a single byte; text mode on Windows would write two. The
    // padding alone is one byte more than the bound.
    std::ofstream file(dir_.path() / "config" / "Tolmar.ini", std::ios::binary | std::ios::app);
    file << std::string(kMaxSettingsFileSize + 1, '\n');
  }
  form_.FormShow();
  ASSERT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_NE(dialogs_.errors[0].find("only the settings in its first MiB were read"), std::string::npos)
      << dialogs_.errors[0];
  EXPECT_EQ(textOf(form_.control("Label1")), (dir_.path() / "roms").string());
}

TEST_F(WindowTest, TheWatchBoxIsRememberedAndNamesTheWatchedFiles) {
  form_.FormShow();
  chooseTarget();
  dialogs_.files.push_back(source_);
  click(form_.control("Button1"));
  // The box toggles: this click ticks it and the next one below clears it. The file was split
  // beforehand, so there is something to watch and to name.
  click(form_.control(kWatchBoxName));
  EXPECT_EQ(read("WatchSources"), "1");
  // The label's own style bit is asked because the window is never shown here, and IsWindowVisible
  // would be false for a child of a hidden window.
  EXPECT_TRUE(shownIn(form_.control(kWatchLabelName)));
  EXPECT_EQ(textOf(form_.control(kWatchLabelName)), watchLineText({source_}));
  click(form_.control(kWatchBoxName));
  EXPECT_EQ(read("WatchSources"), "0");
  EXPECT_FALSE(shownIn(form_.control(kWatchLabelName)));
}

TEST_F(WindowTest, AWatchedFileWrittenAnewIsSplitAgain) {
  form_.FormShow();
  chooseTarget();
  dialogs_.files.push_back(source_);
  click(form_.control("Button1"));
  click(form_.control(kWatchBoxName));
  // Same addresses and length as the first source but another pattern, so the bytes compared at
  // the end can come only from the second split.
  testing::writeBytes(source_, sRecordSource({{0x6000, pattern(0xA000, 7)}}));
  // The window's timer asks the watch; its messages are handled here, within a bound.
  const ULONGLONG deadline = ::GetTickCount64() + 20000;
  // Ends when the repeat is counted or after 20 seconds; in the latter case the expectation below
  // fails and prints the panel's text.
  while (form_.resultText().find("(2nd time)") == std::string::npos && ::GetTickCount64() < deadline) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    // Timer messages reach a window only when its thread fetches messages, and no message loop
    // runs in a test, so the queue is emptied here after each wait of at most 100 ms.
    for (MSG message; ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);) ::DispatchMessageW(&message);
  }
  EXPECT_NE(form_.resultText().find("(2nd time)"), std::string::npos) << form_.resultText();
  EXPECT_EQ(testing::readBytes((dir_.path() / "roms" / "136021.102").string()),
            testing::imageWindow({{0x6000, pattern(0xA000, 7)}}, 0x8000));
  EXPECT_TRUE(dialogs_.errors.empty());
}

TEST_F(WindowTest, AFileInAFolderNamedOutsideAsciiIsRememberedAndWatched) {
  std::filesystem::create_directories(dir_.path() / L"caf\u00e9");
  // Goes through the wide form to UTF-8, since path::string() on Windows converts to the process's
  // narrow code page, which need not hold the accented letter.
  const std::string source = utf8((dir_.path() / L"caf\u00e9" / L"main.s19").wstring());
  testing::writeBytes(source, sRecordSource({{0x6000, pattern(0xA000, 3)}}));
  form_.FormShow();
  chooseTarget();
  dialogs_.files.push_back(source);
  click(form_.control("Button1"));
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "roms" / "136021.102"));
  click(form_.control(kWatchBoxName));
  EXPECT_EQ(textOf(form_.control(kWatchLabelName)), watchLineText({source}));
  // A window made later counts the remembered file as split: the watch covers it at once.
  TForm1 later(dialogs_, settings_);
  // This window has split nothing itself; the file and the ticked box both come from the settings
  // the first window stored.
  later.FormShow();
  EXPECT_EQ(textOf(later.control(kWatchLabelName)), watchLineText({source}));
}


// Every wait on another process is bounded; the window's timers run meanwhile.
constexpr ULONGLONG kLimit = 60000;

/// Handles the thread's messages (the windows' timers) until `done` or kLimit passes; returns done().
bool pumpUntil(const std::function<bool()>& done) {
  const ULONGLONG deadline = ::GetTickCount64() + kLimit;
  while (!done()) {
    if (::GetTickCount64() >= deadline) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    for (MSG message; ::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);) ::DispatchMessageW(&message);
  }
  return true;
}

std::string inQuotes(const std::filesystem::path& path) { return "\"" + utf8(path.wstring()) + "\""; }

/// The stand-in emulator: window-emulator-stand-in.exe, beside this program, recording each start in
/// files of `dir`.
class StandIn {
 public:
  explicit StandIn(const std::filesystem::path& dir) : record_(dir / "emulator.record") {}

  /// Returns the command line that starts it on the ROM file `rom`.
  std::string command(const std::string& rom) const {
    return inQuotes(program()) + " " + inQuotes(record_) + " " + inQuotes(rom);
  }
  /// Returns the command line of a start that writes two error lines and exits with status 3.
  static std::string failing() { return inQuotes(program()) + " --fail"; }
  /// Returns true once the `n`-th start has recorded everything.
  bool started(int n) const {
    std::ifstream in(record_);
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines >= n;
  }
  /// Returns the bytes of the ROM file the `n`-th start saw.
  std::string rom(int n) const { return testing::readBytes(file(n, "")); }
  /// Returns the process id of the `n`-th start.
  DWORD process(int n) const { return static_cast<DWORD>(std::stoul(testing::readBytes(file(n, ".pid")))); }
  /// Returns the command line of a shell that ends at once, leaving a stand-in in the background
  /// that writes much on the error output they share and then makes the file `done`.
  static std::string chattering(const std::filesystem::path& done) {
    return "start \"\" /b " + inQuotes(program()) + " --chatter " + inQuotes(done);
  }
  /// Makes the running stand-in exit by itself, with status 7.
  void quit() const { testing::writeBytes(utf8(record_.wstring()) + ".quit", ""); }

 private:
  static std::filesystem::path program() {
    std::wstring self(kPathCapacity, L'\0');
    self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return std::filesystem::path(self).parent_path() / "window-emulator-stand-in.exe";
  }
  std::string file(int n, const char* suffix) const {
    return utf8(record_.wstring()) + "." + std::to_string(n) + suffix;
  }
  std::filesystem::path record_;
};

/// Returns true when the process `id` has ended (or never was).
bool processGone(DWORD id) {
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, id);
  if (process == nullptr) return true;
  const bool gone = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return gone;
}

/// Returns a control's text with the line ends of the presenter's texts (LF).
std::string linesOf(HWND control) {
  std::string text = textOf(control);
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

std::string soundSource(std::uint8_t seed) {
  return sRecordSource({{0x4000, pattern(8192, 4)}, {0x6000, pattern(8192, seed)}});
}

std::string bytes(std::uint8_t seed) {
  const auto bytes = pattern(8192, seed);
  return std::string(bytes.begin(), bytes.end());
}

class LoopTest : public WindowTest {
 protected:
  LoopPanel& panel() { return window_->loopPanel(); }
  HWND control(const char* name) { return panel().control(name); }
  std::string status() { return linesOf(control(kEmulatorStatusName)); }
  std::string rom(const char* name) const { return (dir_.path() / "roms" / name).string(); }
  /// Shows a window of its own, with the target chosen; the fixture's stays hidden.
  void open() {
    window_ = std::make_unique<TForm1>(dialogs_, settings_);
    window_->FormShow();
    dialogs_.directories.push_back((dir_.path() / "roms").string());
    click(window_->control("Button4"));
  }
  void splitSound(const std::string& source) {
    dialogs_.files.push_back(source);
    click(window_->control("Button3"));
  }
  /// Returns the colour the summary line is drawn in, as the panel tells its static control.
  COLORREF summaryColour() {
    const HDC dc = ::CreateCompatibleDC(nullptr);
    ::SendMessageW(panel().handle(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                   reinterpret_cast<LPARAM>(control(kMarksSummaryName)));
    const COLORREF colour = ::GetTextColor(dc);
    ::DeleteDC(dc);
    return colour;
  }
  /// Returns the tooltip of the ROM list's `row`, as the panel answers the list's question.
  std::string romTip(int row) {
    std::wstring text(4096, L'\0');
    NMLVGETINFOTIPW tip{};
    tip.hdr.hwndFrom = control(kRomListName);
    tip.hdr.idFrom = static_cast<UINT_PTR>(::GetDlgCtrlID(tip.hdr.hwndFrom));
    tip.hdr.code = LVN_GETINFOTIPW;
    tip.pszText = text.data();
    tip.cchTextMax = static_cast<int>(text.size());
    tip.iItem = row;
    ::SendMessageW(panel().handle(), WM_NOTIFY, tip.hdr.idFrom, reinterpret_cast<LPARAM>(&tip));
    std::string shown = utf8(text.c_str());
    shown.erase(std::remove(shown.begin(), shown.end(), '\r'), shown.end());
    return shown;
  }

  std::unique_ptr<TForm1> window_;
};

// Started after a split, started again on the new ROM files after each good split, left
// running after a failed one, started again after it ended by itself, ended with the window.
TEST_F(LoopTest, TheEmulatorStartsAgainAfterEachGoodSplitAndNotAfterABadOne) {
  const StandIn emulator(dir_.path());
  const std::string sound = dir_.write("sound.s19", soundSource(5));
  const std::string bad = dir_.write("bad.s19", testing::withWrongChecksum(testing::s1Record(0x4000, {1})));
  open();
  EXPECT_EQ(status(), "Emulator: none set");

  const std::string command = emulator.command(rom("136021.208"));
  dialogs_.commands.push_back(command);
  click(control(kEmulatorButton.name));
  EXPECT_EQ(read(kEmulatorCommandKey), command);
  EXPECT_EQ(status(), "Emulator: not running");
  EXPECT_EQ(panel().toolTip(control(kEmulatorStatusName)), command);
  click(control(kRestartBox.name));
  EXPECT_EQ(read(kEmulatorRestartKey), "1");

  splitSound(sound);
  ASSERT_TRUE(pumpUntil([&] { return emulator.started(1); })) << status();
  EXPECT_EQ(emulator.rom(1), bytes(5));
  EXPECT_EQ(status().rfind("Emulator started ", 0), 0u) << status();
  EXPECT_EQ(textOf(control(kStartButton.name)), kStopButton.caption);

  testing::writeBytes(sound, soundSource(60));
  splitSound(sound);
  ASSERT_TRUE(pumpUntil([&] { return emulator.started(2); })) << status();
  EXPECT_EQ(emulator.rom(2), bytes(60));
  EXPECT_TRUE(pumpUntil([&] { return processGone(emulator.process(1)); }));
  EXPECT_TRUE(pumpUntil([&] { return status().rfind("Emulator restarted ", 0) == 0; })) << status();
  EXPECT_NE(status().find("; the one before "), std::string::npos) << status();

  splitSound(bad);
  EXPECT_EQ(status(), "Emulator still runs the last good ROM files: the last split failed");
  EXPECT_FALSE(emulator.started(3));
  EXPECT_FALSE(processGone(emulator.process(2)));

  emulator.quit();
  ASSERT_TRUE(pumpUntil([&] { return status().find("ended by itself") != std::string::npos; })) << status();
  EXPECT_NE(status().find("exited with status 7"), std::string::npos) << status();
  EXPECT_EQ(textOf(control(kStartButton.name)), kStartButton.caption);
  testing::writeBytes(sound, soundSource(70));
  splitSound(sound);
  ASSERT_TRUE(pumpUntil([&] { return emulator.started(3); })) << status();
  EXPECT_EQ(emulator.rom(3), bytes(70));
  EXPECT_EQ(status().rfind("Emulator started ", 0), 0u) << status();

  window_.reset();  // closing the window ends the emulator
  EXPECT_TRUE(processGone(emulator.process(3)));
  EXPECT_TRUE(dialogs_.errors.empty());
}

// A round of the watch that writes every ROM file starts the emulator again on them; a round
// that fails leaves it running on the last good ones, and says so.
TEST_F(LoopTest, AWatchedRoundStartsTheEmulatorAgain) {
  const StandIn emulator(dir_.path());
  const std::string sound = dir_.write("sound.s19", soundSource(5));
  settings_.writeString(kSettingsSection, kEmulatorCommandKey, emulator.command(rom("136021.208")));
  settings_.writeString(kSettingsSection, kEmulatorRestartKey, "1");
  open();
  splitSound(sound);
  ASSERT_TRUE(pumpUntil([&] { return emulator.started(1); })) << status();
  click(window_->control(kWatchBoxName));

  testing::writeBytes(sound, soundSource(60));
  ASSERT_TRUE(pumpUntil([&] { return emulator.started(2); })) << status();
  EXPECT_EQ(emulator.rom(2), bytes(60));
  EXPECT_TRUE(pumpUntil([&] { return processGone(emulator.process(1)); }));

  testing::writeBytes(sound, soundSource(70) + testing::withWrongChecksum(testing::s1Record(0x4000, {1})));
  EXPECT_TRUE(pumpUntil([&] {
    return status() == "Emulator still runs the last good ROM files: the last split failed";
  })) << status();
  EXPECT_FALSE(emulator.started(3));
  EXPECT_FALSE(processGone(emulator.process(2)));
  EXPECT_EQ(testing::readBytes(rom("136021.208")), bytes(60));
  EXPECT_TRUE(dialogs_.errors.empty());
}

// The start button says what a click does: Start (asking for the command line when none is
// set), or Stop while the emulator runs.
TEST_F(LoopTest, StartAndStopSayWhatTheyDo) {
  const StandIn emulator(dir_.path());
  testing::writeBytes(rom("136021.208"), bytes(9));
  open();
  const HWND start = control(kStartButton.name);
  EXPECT_EQ(textOf(start), kStartButton.caption);
  EXPECT_EQ(panel().toolTip(start), kStartButton.toolTip);
  click(start);  // no command line: asked for, and cancelled
  EXPECT_EQ(dialogs_.commandsOffered.size(), 1u);
  EXPECT_EQ(status(), "Emulator: none set");
  EXPECT_EQ(textOf(start), kStartButton.caption);

  dialogs_.commands.push_back(emulator.command(rom("136021.208")));
  click(start);
  ASSERT_TRUE(pumpUntil([&] { return emulator.started(1); })) << status();
  EXPECT_EQ(textOf(start), kStopButton.caption);
  EXPECT_EQ(panel().toolTip(start), kStopButton.toolTip);
  click(start);
  EXPECT_TRUE(pumpUntil([&] { return status().rfind("Emulator stopped ", 0) == 0; })) << status();
  EXPECT_TRUE(pumpUntil([&] { return processGone(emulator.process(1)); }));
  EXPECT_EQ(textOf(start), kStartButton.caption);

  // Ended by itself: the button follows.
  click(start);
  ASSERT_TRUE(pumpUntil([&] { return emulator.started(2); })) << status();
  emulator.quit();
  ASSERT_TRUE(pumpUntil([&] { return status().find("ended by itself") != std::string::npos; })) << status();
  EXPECT_EQ(textOf(start), kStartButton.caption);
  EXPECT_EQ(dialogs_.commandsOffered.size(), 2u);
}

// An emulator that ends by itself with an error: the status shows the last lines of its error
// output, and the window makes room for them.
TEST_F(LoopTest, TheEmulatorsLastErrorLinesAreShown) {
  settings_.writeString(kSettingsSection, kEmulatorCommandKey, StandIn::failing());
  open();
  const int before = panel().heightForWidth(MulDiv(300, window_->dpi(), 96));
  panel().startEmulator();
  ASSERT_TRUE(pumpUntil([&] { return status().find("ended by itself") != std::string::npos; })) << status();
  const std::string end =
      ": exited with status 3. Its last error lines:\nstarting\nboard: required ROM 136021.105.1l not found";
  EXPECT_TRUE(status().ends_with(end)) << status();
  EXPECT_GT(panel().heightForWidth(MulDiv(300, window_->dpi(), 96)), before);
}

// A process the command left behind goes on writing on the error output after the shell has
// ended: the panel goes on reading it, so the writer is never held by a full pipe.
TEST_F(LoopTest, ErrorOutputIsReadAfterTheShellEnded) {
  const std::filesystem::path done = dir_.path() / "chatter.done";
  settings_.writeString(kSettingsSection, kEmulatorCommandKey, StandIn::chattering(done));
  open();
  panel().startEmulator();
  ASSERT_TRUE(pumpUntil([&] { return status().find("ended by itself") != std::string::npos; })) << status();
  EXPECT_TRUE(pumpUntil([&] { return std::filesystem::exists(done); }));
}

// Each ROM file of the target is listed with its identity (tooltip, copy) and its mark against
// the remembered reference set; the marks follow what other programs write into the target.
TEST_F(LoopTest, RomFilesAreMarkedAgainstTheReference) {
  if (!romMarksBuilt()) GTEST_SKIP() << "built without ROM hashes and reference sets";
  const std::string sound = dir_.write("sound.s19", soundSource(5));
  std::string changed = bytes(5);
  changed[1] ^= 1;
  changed[2] ^= 1;
  changed[3] ^= 1;
  std::filesystem::create_directory(dir_.path() / "reference");
  const std::string reference = (dir_.path() / "reference").string();
  testing::writeBytes(reference + "\\136021.107", bytes(4));
  testing::writeBytes(reference + "\\136021.208", changed);
  open();
  EXPECT_FALSE(shownIn(control(kRomListName)));  // nothing in the target yet
  EXPECT_FALSE(::IsWindowEnabled(control(kCopyHashesButton.name)));
  splitSound(sound);
  ASSERT_EQ(panel().romListRows(), 2);
  EXPECT_TRUE(shownIn(control(kRomListName)));
  EXPECT_EQ(panel().romListText(0, 1), "");  // no reference set yet
  EXPECT_FALSE(shownIn(control(kMarksSummaryName)));
  EXPECT_EQ(textOf(control("ReferenceLine")), "no reference set");

  dialogs_.references.push_back(reference);
  panel().chooseReference(ReferenceKind::Directory);
  EXPECT_EQ(dialogs_.referenceKinds, std::vector<ReferenceKind>{ReferenceKind::Directory});
  EXPECT_EQ(read(kReferenceSetKey), reference);
  EXPECT_EQ(panel().toolTip(control("ReferenceLine")), reference);
  EXPECT_EQ(panel().romListText(0, 0), "136021.107");
  EXPECT_EQ(panel().romListText(0, 1), "= reference");
  EXPECT_EQ(panel().romListText(1, 1), "\u2260 reference (3 bytes)");
  EXPECT_TRUE(shownIn(control(kMarksSummaryName)));
  EXPECT_EQ(textOf(control(kMarksSummaryName)), "\u2717 1 differs: 136021.208; 1 of 2 same");
  EXPECT_EQ(summaryColour(), roleColourRef(ColourRole::Failed));
  // The identity, then where the file differs and the reference's CRC32 to look it up by.
  const std::string tip = romTip(1);
  const std::string identity = tip.substr(0, tip.find('\n'));
  EXPECT_EQ(identity.rfind("<rom name=\"136021.208\" size=\"8192\" crc=", 0), 0u) << tip;
  EXPECT_NE(tip.find("\ndiffers in 3 bytes, first at offset 0x0001 (address 0x6001); the reference's CRC32 is "),
            std::string::npos)
      << tip;

  ListView_SetItemState(control(kRomListName), 1, LVIS_SELECTED, LVIS_SELECTED);
  ASSERT_TRUE(panel().copyHashes());
  ASSERT_TRUE(::OpenClipboard(nullptr));
  const HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
  const std::wstring copied = data != nullptr ? static_cast<const wchar_t*>(::GlobalLock(data)) : L"";
  if (data != nullptr) ::GlobalUnlock(data);
  ::CloseClipboard();
  EXPECT_EQ(utf8(copied), identity + "\r\n");

  // Another program writes the target: the marks follow.
  testing::writeBytes(rom("136021.208"), changed);
  EXPECT_TRUE(pumpUntil([&] { return panel().romListText(1, 1) == "= reference"; })) << panel().romListText(1, 1);
  EXPECT_EQ(textOf(control(kMarksSummaryName)), "\u2713 2 of 2 same as the reference");
  EXPECT_EQ(summaryColour(), roleColourRef(ColourRole::Written));

  // Remembered: a new window marks the files the same way at once.
  TForm1 again(dialogs_, settings_);
  again.FormShow();
  EXPECT_EQ(again.loopPanel().romListText(1, 1), "= reference");

  panel().chooseReference(std::nullopt);  // "None"
  EXPECT_EQ(read(kReferenceSetKey), "");
  EXPECT_FALSE(shownIn(control(kMarksSummaryName)));
  EXPECT_EQ(textOf(control("ReferenceLine")), "no reference set");
  EXPECT_EQ(ListView_GetColumnWidth(control(kRomListName), 1), 0);
}

// The panel stands between the watch box and the result panel, inside the window, its controls
// side by side without overlapping, at the window's DPI and at twice it.
TEST_F(LoopTest, ThePanelStandsBetweenTheWatchBoxAndTheResults) {
  settings_.writeString(kSettingsSection, kEmulatorCommandKey, StandIn::failing());
  open();
  splitSound(dir_.write("sound.s19", soundSource(5)));
  panel().startEmulator();
  ASSERT_TRUE(pumpUntil([&] { return status().find("ended by itself") != std::string::npos; })) << status();
  const int dpi = window_->dpi();
  for (const int scale : {1, 2}) {
    if (scale == 2) {
      const RECT suggested{0, 0, 1, 1};
      ::SendMessageW(window_->handle(), WM_DPICHANGED, MAKEWPARAM(2 * dpi, 2 * dpi),
                     reinterpret_cast<LPARAM>(&suggested));
    }
    RECT client{};
    ::GetClientRect(window_->handle(), &client);
    const RECT loop = placeOf(panel().handle());
    EXPECT_GE(loop.top, placeOf(window_->control(kWatchBoxName)).bottom) << scale;
    EXPECT_LE(loop.right, client.right) << scale;
    const HWND results = ::FindWindowExW(window_->handle(), nullptr, L"VarnickResultPanel", nullptr);
    EXPECT_GE(placeOf(results).top, loop.bottom) << scale;
    EXPECT_LE(placeOf(results).bottom, client.bottom) << scale;
    std::vector<std::pair<std::string, RECT>> shown;
    for (const char* name : {kEmulatorButton.name, kStartButton.name, kRestartBox.name, kEmulatorStatusName,
                             kReferenceButton.name, "ReferenceLine", kCopyHashesButton.name, kRomListName}) {
      const HWND child = control(name);
      if (!shownIn(child)) continue;
      const RECT place = placeOf(child);
      EXPECT_GE(place.left, 0) << name << " " << scale;
      EXPECT_LE(place.right, loop.right - loop.left) << name << " " << scale;
      EXPECT_LE(place.bottom, loop.bottom - loop.top) << name << " " << scale;
      for (const auto& [other, at] : shown) {
        RECT both{};
        EXPECT_FALSE(::IntersectRect(&both, &place, &at)) << name << " overlaps " << other << " " << scale;
      }
      shown.push_back({name, place});
    }
    // The status's four lines show whole.
    const RECT line = placeOf(control(kEmulatorStatusName));
    EXPECT_GE(line.bottom - line.top, 4 * MulDiv(design::kLineHeight, window_->dpi(), 96) - 4) << scale;
  }
}

// The command line's box starts with the command line stored; a cancelled one changes nothing.
TEST_F(LoopTest, ACancelledCommandBoxChangesNothing) {
  settings_.writeString(kSettingsSection, kEmulatorCommandKey, "old.exe");
  open();
  click(control(kEmulatorButton.name));
  EXPECT_EQ(dialogs_.commandsOffered, std::vector<std::string>{"old.exe"});
  EXPECT_EQ(read(kEmulatorCommandKey), "old.exe");
  EXPECT_EQ(panel().toolTip(control(kEmulatorStatusName)), "old.exe");
}

TEST(SelectDirDlg, ATypedNameIsTakenInTheStartDirectory) {
  TempDir dir;
  const std::wstring base = dir.path().wstring();
  std::filesystem::create_directory(dir.path() / "roms");
  testing::writeBytes((dir.path() / "file.bin").string(), "x");
  using State = TypedName;
  // Each row gives what is typed, the state expected and the path expected. Blank input gives an
  // empty path, a relative name is joined to `base`, ".." is resolved, and a closing backslash
  // goes except at a drive's root. A missing directory still gets its path.
  const struct {
    std::wstring typed;
    State state;
    std::wstring path;
  } cases[] = {
      {L"", State::Empty, L""},
      {L"   ", State::Empty, L""},
      {L"roms", State::Directory, base + L"\\roms"},
      {L" \"" + base + L"\\roms\\\" ", State::Directory, base + L"\\roms"},  // pasted with its quotes
      {base + L"\\roms\\..\\roms", State::Directory, base + L"\\roms"},
      {L"file.bin", State::File, base + L"\\file.bin"},
      {L"new\\deeper", State::Missing, base + L"\\new\\deeper"},
      {L"C:\\", State::Directory, L"C:\\"},
  };
  for (const auto& c : cases) {
    const TypedDirectory typed = resolveTypedDirectory(base, c.typed);
    EXPECT_EQ(typed.state, c.state) << utf8(c.typed);
    EXPECT_EQ(typed.path, c.path) << utf8(c.typed);
  }
}

TEST(OpenFileFilter, NamesAndPatternsEndedByNuls) {
  EXPECT_EQ(openFileFilter(kSourceFileFilter), std::wstring(L"PIC\0*.S19;*hex\0All Files\0*.*\0\0", 30));
  // The system's dialog matches without case, and knows no brackets.
  EXPECT_EQ(openFileFilter(kZipArchiveFilter), std::wstring(L"Zip archives\0*.zip\0All Files\0*.*\0\0", 34));
  EXPECT_EQ(openFileFilter("A|*.[ab]|B|[Xx]"), std::wstring(L"A\0*.[ab]\0B\0x\0\0", 14));
}

}  // namespace
}  // namespace varnick::win
