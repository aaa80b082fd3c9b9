/*
 * Shows and drives the emulator loop and the list of ROM files as one child window. Clicks and
 * timer ticks arrive in windowEvent, go on to handle and reach loop_, which keeps the settings, or
 * engine_, which is told the time with each step; the show and refresh functions then copy the new
 * state into the controls. watch, forget and checkStop start and stop the timers that lead back
 * into the engine. The marks in marks_ match the list's rows one to one. Since wrapped texts and
 * the list change the panel's height, updates end by calling heightChanged_, and place lays
 * everything out for a given width.
 */
#include "loop_panel.h"

#include <commctrl.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <tuple>

#include "dialogs.h"
#include "result_panel.h"
#include "text.h"
#include "window_class.h"
#include "win_system.h"

namespace varnick::win {
namespace {

const wchar_t kClassName[] = L"VarnickLoopPanel";
constexpr const char* kReferenceLineName = "ReferenceLine";

/// Command ids of the panel's controls.
constexpr int kEmulatorCommand = 201;
constexpr int kStartCommand = 202;
constexpr int kRestartCommand = 203;
constexpr int kReferenceCommand = 204;
constexpr int kCopyCommand = 205;
constexpr int kRomListId = 206;

constexpr UINT_PTR kStopTimer = 1;     ///< Checks on an emulator being ended in the background.
constexpr UINT_PTR kCommandTimer = 2;  ///< Reads the emulator's error output, notices its end.
constexpr UINT_PTR kTargetTimer = 3;   ///< Looks whether the target directory changed.
// In milliseconds, so error output is read about ten times a second.
constexpr UINT kCommandPoll = 100;
/// A change of the target is refreshed once a look this long after it finds no other: a
/// burst of writes (a split) is one refresh.
constexpr UINT kTargetPoll = 250;

/// In pixels at 96 pixels per inch, as the design's rows.
constexpr int kRowGap = 4;
constexpr int kButtonHeight = 23;
constexpr int kButtonPadding = 16;  ///< Beside a button's caption, both sides together.
constexpr int kButtonMinimum = 60;
constexpr int kCheckBoxGap = 6;     ///< between the box and its caption

ClockTime now() {
  SYSTEMTIME time{};
  ::GetLocalTime(&time);
  return {time.wHour, time.wMinute, time.wSecond};
}

/// Returns `text` with its line feeds as the system's controls break lines: CR LF.
std::wstring withCrLf(const std::string& text) {
  // The edit and tooltip controls need both characters: "a\nb" becomes "a\r\nb".
  std::wstring lines;
  for (const wchar_t c : wide(text)) {
    if (c == L'\n') lines += L'\r';
    lines += c;
  }
  return lines;
}

/// Passes `bytes` on where the window's own errors go, when it has somewhere to put them.
void passOn(const std::string& bytes) {
  // A window program may have been started without a standard error; the handle is then null or
  // invalid and the bytes are dropped.
  const HANDLE errors = ::GetStdHandle(STD_ERROR_HANDLE);
  if (bytes.empty() || errors == nullptr || errors == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(errors, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

// Builds the window first, since the tooltips and controls are its children, and the tooltip
// window before the controls whose tips it holds. The three calls at the end fill the controls, so
// they need all of them to exist.
LoopPanel::LoopPanel(HWND parent, SettingsStore& settings, Dialogs& dialogs, Guard guard)
    : loop_(settings), dialogs_(dialogs), guard_(std::move(guard)) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  // A window class can be registered only once in a process under one name; the static makes later
  // panels reuse the first registration.
  static const ATOM registered = [] {
    WNDCLASSEXW kind = windowClass(kClassName, windowEvent);
    kind.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    return ::RegisterClassExW(&kind);
  }();
  (void)registered;
  // The last argument hands this panel to windowEvent with WM_NCCREATE. While the call runs
  // window_ is still null, so messages sent during creation get the default handling and not a
  // half-built panel.
  window_ = ::CreateWindowExW(WS_EX_CONTROLPARENT, kClassName, wide(kLoopPanelName).c_str(),
                              WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 0, parent, nullptr,
                              instance, this);
  if (window_ == nullptr)
    throw std::runtime_error("Cannot make the emulator's panel: " + sswin::systemErrorText(::GetLastError()));
  toolTips_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                                instance, nullptr);
  // In their tab order, as the rows read.
  emulatorButton_ = addControl(WC_BUTTONW, kEmulatorButton.name, kEmulatorButton.caption,
                               BS_PUSHBUTTON | WS_TABSTOP, kEmulatorCommand);
  setToolTip(emulatorButton_, kEmulatorButton.toolTip);
  startButton_ = addControl(WC_BUTTONW, kStartButton.name, kStartButton.caption, BS_PUSHBUTTON | WS_TABSTOP,
                            kStartCommand);
  restartBox_ = addControl(WC_BUTTONW, kRestartBox.name, kRestartBox.caption, BS_AUTOCHECKBOX | WS_TABSTOP,
                           kRestartCommand);
  setToolTip(restartBox_, kRestartBox.toolTip);
  // Wrapped, a long word broken where the line ends, so nothing of it is cut.
  status_ = addControl(WC_STATICW, kEmulatorStatusName, "", SS_LEFT | SS_EDITCONTROL | SS_NOPREFIX | SS_NOTIFY, 0);
  referenceButton_ = addControl(WC_BUTTONW, kReferenceButton.name, kReferenceButton.caption,
                                BS_PUSHBUTTON | WS_TABSTOP, kReferenceCommand);
  setToolTip(referenceButton_, kReferenceButton.toolTip);
  // SS_NOTIFY makes a static control take part in mouse hits; without it the mouse passes through
  // and its tooltip would not appear. The summary has no tooltip and goes without.
  referenceLine_ =
      addControl(WC_STATICW, kReferenceLineName, "", SS_LEFT | SS_PATHELLIPSIS | SS_NOPREFIX | SS_NOTIFY, 0);
  copyButton_ = addControl(WC_BUTTONW, kCopyHashesButton.name, kCopyHashesButton.caption,
                           BS_PUSHBUTTON | WS_TABSTOP, kCopyCommand);
  setToolTip(copyButton_, kCopyHashesButton.toolTip);
  summary_ = addControl(WC_STATICW, kMarksSummaryName, "", SS_LEFT | SS_EDITCONTROL | SS_NOPREFIX, 0);
  // Made here and not by addControl, because it needs a sunken edge and starts hidden;
  // refreshMarks shows it once there are rows.
  romList_ = ::CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, wide(kRomListName).c_str(),
                               WS_CHILD | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER, 0, 0, 0,
                               0, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kRomListId)), instance,
                               nullptr);
  // Entered by hand so that control() finds the list and setFont reaches it too.
  controls_.push_back({kRomListName, romList_});
  ListView_SetExtendedListViewStyle(romList_, LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP | LVS_EX_DOUBLEBUFFER);
  int column = 0;
  for (const char* header : kRomListHeaders) {
    std::wstring text = wide(header);
    LVCOLUMNW entry{};
    entry.mask = LVCF_TEXT | LVCF_WIDTH;
    entry.pszText = text.data();
    // The widths stay at zero until fitColumns sets them.
    entry.cx = 0;
    ListView_InsertColumn(romList_, column++, &entry);
  }
  showReference();
  refreshMarks();
  showStatus();
}

// The panel's pointer is taken out of the window before it is destroyed, so the messages of the
// destruction no longer reach this object. When the parent went first, WM_NCDESTROY has already
// set window_ to null and there is nothing to destroy.
LoopPanel::~LoopPanel() {
  if (targetChange_ != INVALID_HANDLE_VALUE) ::FindCloseChangeNotification(targetChange_);
  if (window_ != nullptr) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
  // Deleted after the window, when no control uses the font any longer.
  if (markFont_ != nullptr) ::DeleteObject(markFont_);
  // The loop ends the emulator after this, when its member goes.
}

// The id is what WM_COMMAND reports; controls that send nothing of interest have 0. The name is
// what control() looks for and is not shown.
HWND LoopPanel::addControl(const wchar_t* kind, const char* name, const char* caption, DWORD style, int id) {
  const HWND control = ::CreateWindowExW(0, kind, wide(caption).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                                         window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                         ::GetModuleHandleW(nullptr), nullptr);
  controls_.push_back({name, control});
  return control;
}

HWND LoopPanel::control(const std::string& name) const {
  const auto found = std::find_if(controls_.begin(), controls_.end(), [&](const Control& c) { return c.name == name; });
  return found == controls_.end() ? nullptr : found->window;
}

// An empty std::function would throw when called, so without a guard the handler runs directly.
void LoopPanel::guarded(const std::function<void()>& handler) {
  if (guard_) {
    guard_(handler);
  } else {
    handler();
  }
}

// Replaces a control's tip by removing the old tool and adding a new one; the panel's window and
// the control's handle together identify it. An empty text leaves the control without a tip.
void LoopPanel::setToolTip(HWND control, const std::string& text) {
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = window_;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  ::SendMessageW(toolTips_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  if (text.empty()) return;
  std::wstring shown = withCrLf(text);
  // TTF_IDISHWND says that the id is a window handle, and TTF_SUBCLASS lets the tooltip watch that
  // window's mouse messages itself, so the panel need not pass them on.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.lpszText = shown.data();
  ::SendMessageW(toolTips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// Gives back the text as setToolTip received it, the added carriage returns removed, or an empty
// text when the control has no tip.
std::string LoopPanel::toolTip(HWND control) const {
  std::vector<wchar_t> text(kPathCapacity, L'\0');
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = window_;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = text.data();
  if (!::SendMessageW(toolTips_, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool))) return {};
  ::SendMessageW(toolTips_, TTM_GETTEXTW, text.size(), reinterpret_cast<LPARAM>(&tool));
  std::string tip = utf8(text.data());
  tip.erase(std::remove(tip.begin(), tip.end(), '\r'), tip.end());
  return tip;
}

void LoopPanel::load() {
  // The settings must be read first, as the rest shows what they hold. Setting the check mark by
  // message sends no click, so nothing is written back.
  loop_.load();
  ::SendMessageW(restartBox_, BM_SETCHECK, loop_.restartsAfterSplit() ? BST_CHECKED : BST_UNCHECKED, 0);
  showReference();
  refreshMarks();
  showStatus();
}

void LoopPanel::setTargetDirectory(const std::string& directory, NamesChoice names) {
  targetDirectory_ = directory;
  names_ = names;
  // The watch starts before the files are read, so a write that falls between the two is noticed
  // at a later look.
  watchTarget();
  refreshMarks();
}

// The marks are read anew after a failed split too, since it may have written some of the files.
// The status comes last, to show what the engine made of the result.
void LoopPanel::splitDone(bool good, const std::string& waitingOn) {
  refreshMarks();
  engine_.splitDone(good, waitingOn, now());
  showStatus();
}

void LoopPanel::startEmulator() {
  engine_.start(now());
  showStatus();
}

void LoopPanel::stopEmulator() {
  engine_.stop(now());
  showStatus();
}

void LoopPanel::chooseCommand() {
  const auto chosen = dialogs_.askCommand(::GetParent(window_), loop_.command());
  // A cancel leaves the stored command alone, while an empty answer replaces it.
  if (!chosen) return;
  loop_.setCommand(*chosen);
  showStatus();
}

// No kind means no reference set: the stored one is cleared without asking. The marks compare with
// the set, so they are built again after either change.
void LoopPanel::chooseReference(std::optional<ReferenceKind> kind) {
  if (kind) {
    const auto chosen = dialogs_.chooseReference(::GetParent(window_), *kind, loop_.referenceSet());
    if (!chosen) return;
    loop_.setReferenceSet(*chosen);
  } else {
    loop_.setReferenceSet("");
  }
  showReference();
  refreshMarks();
}

// Collects the selected rows, whose numbers are also indices into marks_. Returns false when there
// is no text to copy or the clipboard did not take it.
bool LoopPanel::copyHashes() {
  std::vector<std::size_t> selected;
  for (int row = ListView_GetNextItem(romList_, -1, LVNI_SELECTED); row >= 0;
       row = ListView_GetNextItem(romList_, row, LVNI_SELECTED))
    selected.push_back(static_cast<std::size_t>(row));
  const std::string text = copiedHashes(marks_, selected);
  return !text.empty() && copyToClipboard(window_, text);
}

void LoopPanel::showStatus() {
  ::SetWindowTextW(status_, withCrLf(loop_.status()).c_str());
  // The status line's tip is the command itself, so a changed command needs this call as well.
  setToolTip(status_, loop_.command());
  const LoopControlView& button = engine_.startButton();
  ::SetWindowTextW(startButton_, wide(button.caption).c_str());
  setToolTip(startButton_, button.toolTip);
  // A longer status may wrap onto more lines, and then the rows below it have to move.
  if (heightChanged_) heightChanged_();
}

void LoopPanel::showReference() {
  ::SetWindowTextW(referenceLine_, wide(loop_.referenceLine()).c_str());
  // The line may be shortened to fit; its tip keeps the whole path.
  setToolTip(referenceLine_, loop_.referenceSet());
}

// Reads the files again and rebuilds the list from nothing, which drops the selection. Without a
// target directory there are no marks, and the list and the summary state follow from that.
void LoopPanel::refreshMarks() {
  marks_ = targetDirectory_.empty() ? std::vector<RomMark>() : romMarks(targetDirectory_, loop_.referenceSet(), names_);
  ListView_DeleteAllItems(romList_);
  for (std::size_t row = 0; row < marks_.size(); ++row) {
    // The list view's item takes a pointer to writable text, hence a named string and not a
    // temporary.
    std::wstring name = wide(marks_[row].fileName);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(row);
    item.pszText = name.data();
    ListView_InsertItem(romList_, &item);
    std::wstring mark = wide(marks_[row].reference);
    ListView_SetItemText(romList_, static_cast<int>(row), 1, mark.data());
  }
  summaryView_ = marksSummary(marks_, loop_.referenceColumnShown());
  ::SetWindowTextW(summary_, wide(summaryView_.text).c_str());
  ::ShowWindow(summary_, summaryView_.text.empty() ? SW_HIDE : SW_SHOWNA);
  ::ShowWindow(romList_, marks_.empty() ? SW_HIDE : SW_SHOWNA);
  ::EnableWindow(copyButton_, !marks_.empty());
  // The widths depend on the names and marks just inserted.
  fitColumns();
  ::InvalidateRect(summary_, nullptr, TRUE);
  if (heightChanged_) heightChanged_();
}

void LoopPanel::fitColumns() {
  // The names as wide as the widest (or the header), the marks the rest, when they show.
  ListView_SetColumnWidth(romList_, 0, LVSCW_AUTOSIZE);
  // Kept before the next call overwrites it: the list can fit a column to its content or to its
  // header, and the wider is wanted. Names of 90 and a header of 120 pixels give 120.
  const int names = ListView_GetColumnWidth(romList_, 0);
  ListView_SetColumnWidth(romList_, 0, LVSCW_AUTOSIZE_USEHEADER);
  ListView_SetColumnWidth(romList_, 0, std::max(names, ListView_GetColumnWidth(romList_, 0)));
  int marks = 0;
  if (loop_.referenceColumnShown()) {
    RECT list{};
    ::GetClientRect(romList_, &list);
    ListView_SetColumnWidth(romList_, 1, LVSCW_AUTOSIZE);
    // In a list 300 pixels wide with names of 120, marks that need 50 get the remaining 180; marks
    // that need 200 get 200 and the list scrolls sideways. Without a reference column the width is
    // 0, which hides it.
    const int rest = static_cast<int>(list.right) - ListView_GetColumnWidth(romList_, 0);
    marks = std::max(ListView_GetColumnWidth(romList_, 1), rest);
  }
  ListView_SetColumnWidth(romList_, 1, marks);
}

int LoopPanel::romListRows() const { return ListView_GetItemCount(romList_); }

std::string LoopPanel::romListText(int row, int column) const {
  std::vector<wchar_t> text(1024, L'\0');
  ListView_GetItemText(romList_, row, column, text.data(), static_cast<int>(text.size()));
  return utf8(text.data());
}

// Gives the controls the window's font, and the summary a copy of it with the face that markFace
// picks. Called again for a new font or resolution, it replaces the copy.
void LoopPanel::setFont(HFONT font, const std::wstring& face, int dpi) {
  font_ = font;
  dpi_ = dpi;
  if (markFont_ != nullptr) ::DeleteObject(markFont_);
  LOGFONTW description{};
  ::GetObjectW(font, sizeof description, &description);
  const std::wstring marks = markFace(window_, face, dpi);
  // copy() adds no terminator, so the next line writes one, after the name or in the last place of
  // the array when the name is cut to LF_FACESIZE - 1 characters.
  marks.copy(description.lfFaceName, LF_FACESIZE - 1);
  description.lfFaceName[std::min<std::size_t>(marks.size(), LF_FACESIZE - 1)] = L'\0';
  markFont_ = ::CreateFontIndirectW(&description);
  for (const Control& c : controls_)
    ::SendMessageW(c.window, WM_SETFONT, reinterpret_cast<WPARAM>(c.window == summary_ ? markFont_ : font_), FALSE);
  ::SendMessageW(toolTips_, TTM_SETMAXTIPWIDTH, 0, scaled(400));
  ::SendMessageW(ListView_GetToolTips(romList_), TTM_SETMAXTIPWIDTH, 0, scaled(400));
  fitColumns();
}

int LoopPanel::textWidth(const std::wstring& text) const {
  const HDC dc = ::GetDC(window_);
  // The old font is put back before the context is released, since a font still selected could not
  // be deleted properly.
  const HGDIOBJ old = ::SelectObject(dc, font_);
  SIZE size{};
  ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  ::SelectObject(dc, old);
  ::ReleaseDC(window_, dc);
  return size.cx;
}

// Measures without drawing (DT_CALCRECT). DT_EDITCONTROL matches the SS_EDITCONTROL style of the
// status and summary, so the height agrees with the way they wrap. An empty text counts as one
// blank and keeps the height of a line.
int LoopPanel::wrappedHeight(HFONT font, const std::wstring& text, int width) const {
  const HDC dc = ::GetDC(window_);
  const HGDIOBJ old = ::SelectObject(dc, font);
  RECT room{0, 0, width, 0};
  ::DrawTextW(dc, text.empty() ? L" " : text.c_str(), -1, &room,
              DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_LEFT);
  ::SelectObject(dc, old);
  ::ReleaseDC(window_, dc);
  return room.bottom - room.top;
}

// Walks the rows from top to bottom and returns the height they need; the controls are moved only
// when `move` is true. Measuring and placing share this code so that they cannot disagree.
int LoopPanel::layOut(int width, bool move) const {
  const auto put = [move](HWND control, int left, int top, int w, int h) {
    if (move) ::MoveWindow(control, left, top, w, h, TRUE);
  };
  const int gap = scaled(kRowGap);
  const int buttonHeight = scaled(kButtonHeight);
  const auto buttonWidth = [&](const std::vector<const char*>& captions) {
    int widest = 0;
    for (const char* caption : captions) widest = std::max(widest, textWidth(wide(caption)));
    // At 96 pixels per inch a caption of 30 pixels gives 46 and is raised to 60; one of 80 gives
    // 96.
    return std::max(scaled(kButtonMinimum), widest + scaled(kButtonPadding));
  };
  int top = 0;

  // The emulator: its button, the start button (as wide as its wider caption) and the box,
  // which goes below them when the row has no room for it.
  const int emulatorWidth = buttonWidth({kEmulatorButton.caption});
  // Both captions are measured, so the button keeps its width when it changes between them.
  const int startWidth = buttonWidth({kStartButton.caption, kStopButton.caption});
  put(emulatorButton_, 0, top, emulatorWidth, buttonHeight);
  put(startButton_, emulatorWidth + gap, top, startWidth, buttonHeight);
  const int boxWidth = textWidth(wide(kRestartBox.caption)) +
                       ::GetSystemMetricsForDpi(SM_CXMENUCHECK, static_cast<UINT>(dpi_)) + scaled(kCheckBoxGap);
  // With buttons of 90 and 60 and two gaps of 4 the box starts at 158. If it is 150 wide it ends
  // at 308, so a panel of 300 puts it on a row of its own at 0.
  int boxLeft = emulatorWidth + startWidth + 2 * gap;
  if (boxLeft + boxWidth > width) {
    top += buttonHeight + gap;
    boxLeft = 0;
  }
  put(restartBox_, boxLeft, top, std::min(boxWidth, width - boxLeft), buttonHeight);
  top += buttonHeight + gap;

  const int statusHeight = wrappedHeight(font_, windowText(status_), width);
  put(status_, 0, top, width, statusHeight);
  top += statusHeight + gap;

  // The reference set: its button, its line (shortened in its middle to the room it has, at
  // most the design's width) and the copy button at the right.
  const int referenceWidth = buttonWidth({kReferenceButton.caption});
  const int copyWidth = buttonWidth({kCopyHashesButton.caption});
  const int lineLeft = referenceWidth + gap;
  // What the two buttons and gaps leave may be negative in a narrow panel; the line then has width
  // 0.
  const int lineWidth = std::max(0, std::min(scaled(kReferenceLineWidth), width - lineLeft - copyWidth - gap));
  const int lineHeight = wrappedHeight(font_, L"X", width);
  put(referenceButton_, 0, top, referenceWidth, buttonHeight);
  // Centres the text beside the button: a line of 15 pixels by a button of 23 starts 4 lower.
  put(referenceLine_, lineLeft, top + (buttonHeight - lineHeight) / 2, lineWidth, lineHeight);
  put(copyButton_, width - copyWidth, top, copyWidth, buttonHeight);
  top += buttonHeight;

  // An empty summary is hidden and takes no room, not even its gap.
  if (!summaryView_.text.empty()) {
    top += gap;
    const int summaryHeight = wrappedHeight(markFont_, windowText(summary_), width);
    put(summary_, 0, top, width, summaryHeight);
    top += summaryHeight;
  }

  // Every ROM file of the board at once.
  const int rows = ListView_GetItemCount(romList_);
  if (rows > 0) {
    top += gap;
    // The header control reports through `place` the height it wants within this rectangle; 10000
    // is only ample room, not a size that is used.
    RECT header{0, 0, width, 10000};
    WINDOWPOS place{};
    HDLAYOUT headerLayout{&header, &place};
    Header_Layout(ListView_GetHeader(romList_), &headerLayout);
    RECT item{};
    // The list measures its own row; if it cannot, a text line with a little space stands in.
    const int rowHeight = ListView_GetItemRect(romList_, 0, &item, LVIR_BOUNDS) ? item.bottom - item.top
                                                                               : lineHeight + scaled(4);
    const int edge = ::GetSystemMetricsForDpi(SM_CYEDGE, static_cast<UINT>(dpi_));
    // The edge counts twice, above and below. A header of 24, seven rows of 17 and edges of 2 make
    // 147, as long as kRomListRows allows seven; rows beyond that limit are reached by scrolling.
    const int listHeight = place.cy + std::min(rows, kRomListRows) * rowHeight + 2 * edge;
    put(romList_, 0, top, width, listHeight);
    top += listHeight;
  }
  return top;
}

int LoopPanel::heightForWidth(int width) const { return layOut(width, false); }

// The panel takes its new size before its controls do, and the columns are fitted last because
// they use the list's new inner width.
void LoopPanel::place(int left, int top, int width) {
  const int height = layOut(width, false);
  ::MoveWindow(window_, left, top, width, height, TRUE);
  layOut(width, true);
  fitColumns();
  // Controls that moved are drawn anew at their places, none keeping what was there before.
  ::RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// Ends the old watch completely, its timer, handle and pending change, before a new one starts, so
// nothing noticed in the former directory is applied to this one. An empty directory leaves no
// watch at all. Subdirectories are not watched.
void LoopPanel::watchTarget() {
  ::KillTimer(window_, kTargetTimer);
  if (targetChange_ != INVALID_HANDLE_VALUE) ::FindCloseChangeNotification(targetChange_);
  targetChange_ = INVALID_HANDLE_VALUE;
  targetChanged_ = false;
  if (targetDirectory_.empty()) return;
  targetChange_ = ::FindFirstChangeNotificationW(
      sswin::widePath(targetDirectory_).c_str(), FALSE,
      FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE);
  // A directory that cannot be watched is looked at anew every two seconds instead: seven small
  // files. One that does not exist has nothing to show.
  std::error_code error;
  if (targetChange_ != INVALID_HANDLE_VALUE || std::filesystem::is_directory(sswin::widePath(targetDirectory_), error))
    ::SetTimer(window_, kTargetTimer, targetChange_ != INVALID_HANDLE_VALUE ? kTargetPoll : 8 * kTargetPoll, nullptr);
}

// Run by the target timer. A look that finds a change only notes it and waits; the first look
// after it that finds none does the work. Changes seen at 250 and 500 ms are thus handled once, at
// 750. Without a change handle the files are compared at each tick.
void LoopPanel::checkTarget() {
  if (targetChange_ != INVALID_HANDLE_VALUE) {
    // A wait of 0 only asks for the state. The notification must be asked for again after it
    // fired, or the handle would stay signalled and the quiet look would never come.
    if (::WaitForSingleObject(targetChange_, 0) == WAIT_OBJECT_0) {
      ::FindNextChangeNotification(targetChange_);
      targetChanged_ = true;
      return;
    }
    if (!targetChanged_) return;
    targetChanged_ = false;
  }
  // Another file of the directory, or a write of the same bytes, changes nothing shown.
  const std::vector<RomMark> marks = romMarks(targetDirectory_, loop_.referenceSet(), names_);
  const auto shown = [](const RomMark& mark) {
    return std::tie(mark.fileName, mark.reference, mark.description, mark.difference, mark.problem);
  };
  // Also unequal when the number of files differs. The comparison spares the list a rebuild, and
  // with it the person's selection, when nothing visible has changed.
  if (!std::equal(marks.begin(), marks.end(), marks_.begin(), marks_.end(),
                  [&](const RomMark& a, const RomMark& b) { return shown(a) == shown(b); }))
    refreshMarks();
}

// Keeps a pointer and not the command itself, so forget must be called before the command is
// destroyed. The flags start afresh for each command watched.
void LoopPanel::watch(RunningCommand& command) {
  watched_ = &command;
  endWatched_ = true;
  errorsClosed_ = false;
  ::SetTimer(window_, kCommandTimer, kCommandPoll, nullptr);
}

// Only the look for the end stops; the timer goes on reading error output until checkCommand finds
// nothing left to wait for.
void LoopPanel::stopWatchingEnd() { endWatched_ = false; }

// Empties what can be read now and hands it both to the window's own error output and to the
// engine. The closed state is noted only for the watched command, as another one's pipe says
// nothing about it.
void LoopPanel::drainErrors(RunningCommand& command) {
  bool closed = false;
  const std::string bytes = command.readErrors(&closed);
  if (&command == watched_) errorsClosed_ = closed;
  passOn(bytes);
  engine_.errorOutput(bytes);
}

void LoopPanel::forget(RunningCommand& command) {
  // A late call for an earlier command must not end the watch on its successor.
  if (watched_ != &command) return;
  watched_ = nullptr;
  ::KillTimer(window_, kCommandTimer);
}

void LoopPanel::askCommand() { chooseCommand(); }

void LoopPanel::checkStop(bool on) {
  // Remembered besides the timer, because checkCommand keeps its own watch while an emulator is
  // still being ended.
  stopChecked_ = on;
  if (on) {
    ::SetTimer(window_, kStopTimer, static_cast<UINT>(EmulatorLoop::kStopCheck.count()), nullptr);
  } else {
    ::KillTimer(window_, kStopTimer);
  }
}

void LoopPanel::checkCommand() {
  if (watched_ == nullptr) return;
  // Read before the end is looked for, so the engine has the last error output by the time it
  // learns that the command ended.
  drainErrors(*watched_);
  if (endWatched_) {
    // This call can clear endWatched_ through stopWatchingEnd, and only then is there a new status
    // to show. It can also drop the command through forget, which is why watched_ is tested again
    // below.
    engine_.noticeEnd(now());
    if (!endWatched_) showStatus();
  }
  // Once its end is told, it is not being ended and no process it started can still write to
  // its error output, nothing more is looked for: a pipe left unread would hold such a writer.
  if (watched_ != nullptr && !endWatched_ && !stopChecked_ && errorsClosed_) {
    watched_ = nullptr;
    ::KillTimer(window_, kCommandTimer);
  }
}

// The static entry that finds the panel belonging to a window. The pointer is stored with
// WM_NCCREATE; before that, while the window is being made and once the destructor has cleared it,
// messages go to the system's default handling.
LRESULT CALLBACK LoopPanel::windowEvent(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* panel = reinterpret_cast<LoopPanel*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (panel == nullptr || panel->window_ == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
  return panel->handle(message, wparam, lparam);
}

// Cases that return are finished here; those that break fall through to the default handling at
// the end.
LRESULT LoopPanel::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND: {
      // A click on the status or reference line arrives with the same code, as STN_CLICKED is 0
      // too, but its id 0 matches no case below.
      if (HIWORD(wparam) != BN_CLICKED) break;
      switch (LOWORD(wparam)) {
        case kEmulatorCommand:
          guarded([this] { chooseCommand(); });
          return 0;
        case kStartCommand:
          guarded([this] {
            engine_.toggle(now());
            showStatus();
          });
          return 0;
        case kRestartCommand:
          guarded([this] {
            // An automatic check box has already changed its mark when the click arrives, so this
            // reads the new state.
            loop_.setRestartsAfterSplit(::SendMessageW(restartBox_, BM_GETCHECK, 0, 0) == BST_CHECKED);
          });
          return 0;
        case kReferenceCommand: {
          RECT button{};
          ::GetWindowRect(referenceButton_, &button);
          const HMENU menu = ::CreatePopupMenu();
          // The ids start at 1 because TrackPopupMenu returns 0 when the menu is left without a
          // choice. The second entry has id 2 and is kReferenceMenu[1].
          UINT id = 1;
          for (const ReferenceMenuEntry& entry : kReferenceMenu)
            ::AppendMenuW(menu, MF_STRING, id++, wide(entry.caption).c_str());
          const UINT chosen = static_cast<UINT>(::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN,
                                                                 button.left, button.bottom, 0, window_, nullptr));
          ::DestroyMenu(menu);
          if (chosen >= 1 && chosen <= std::size(kReferenceMenu)) {
            const std::optional<ReferenceKind> kind = kReferenceMenu[chosen - 1].kind;
            guarded([this, kind] { chooseReference(kind); });
          }
          return 0;
        }
        case kCopyCommand:
          guarded([this] { copyHashes(); });
          return 0;
        default:
          break;
      }
      break;
    }
    case WM_NOTIFY: {
      const auto* notice = reinterpret_cast<const NMHDR*>(lparam);
      // The list asks for this text because of LVS_EX_INFOTIP; it uses a tooltip of its own, not
      // toolTips_.
      if (notice->hwndFrom == romList_ && notice->code == LVN_GETINFOTIPW) {
        // A row's tooltip: the file's identity and how it differs from the reference's.
        auto* tip = reinterpret_cast<NMLVGETINFOTIPW*>(lparam);
        // The row is checked against marks_, and a buffer without room even for the NUL is left
        // untouched.
        if (tip->iItem >= 0 && static_cast<std::size_t>(tip->iItem) < marks_.size() && tip->cchTextMax > 0) {
          const std::wstring text = withCrLf(romToolTip(marks_[static_cast<std::size_t>(tip->iItem)]));
          // The size given includes the NUL: of 100 places 99 can hold text, and a longer tip is
          // cut.
          const std::size_t length = std::min<std::size_t>(text.size(), static_cast<std::size_t>(tip->cchTextMax) - 1);
          std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length), tip->pszText);
          tip->pszText[length] = L'\0';
        }
        return 0;
      }
      break;
    }
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lparam) == summary_) {
        // The summary in its colour: green when every file is the same, red when one differs.
        const auto dc = reinterpret_cast<HDC>(wparam);
        ::SetTextColor(dc, roleColourRef(summaryView_.colour));
        ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
        // The brush paints the background behind the text and so matches the colour set above.
        // System brushes belong to the system and are not deleted.
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
      }
      break;
    case WM_NCDESTROY:
      // Destroyed with the window that holds it: nothing of it is used any more.
      window_ = nullptr;
      // With window_ null the destructor does not destroy the window a second time, and
      // windowEvent passes later messages by.
      return 0;
    case WM_TIMER:
      if (wparam == kStopTimer) {
        guarded([this] {
          // Takes the ending of the emulator one step further at each tick, so the window stays
          // responsive while it waits.
          engine_.stepStop(now());
          showStatus();
        });
      } else if (wparam == kCommandTimer) {
        guarded([this] { checkCommand(); });
      } else if (wparam == kTargetTimer) {
        guarded([this] { checkTarget(); });
      }
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace varnick::win
