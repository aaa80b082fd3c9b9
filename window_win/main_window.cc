#include "main_window.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "dialogs.h"
#include "loop_panel.h"
#include "resource_ids.h"
#include "result_panel.h"
#include "settings_store.h"
#include "text.h"
#include "window_class.h"
#include "window_watch.h"
#include "win_system.h"

namespace varnick::win {
namespace {

const wchar_t kClassName[] = L"VarnickWindow";

/// Command ids: the split buttons in SplitKind order, then "Target Path" and the watch box.
constexpr int kFirstSplitCommand = 101;
constexpr int kTargetCommand = 104;
constexpr int kWatchCommand = 105;
constexpr UINT_PTR kWatchTimer = 1;
/// How often the watch is asked for changes while it runs.
constexpr UINT kWatchPoll = 100;

constexpr int kCheckBoxHeight = 17;
constexpr int kCheckBoxGap = 6;  ///< between the box and its caption

// The ids leave room for three kinds: a kind of value 3 would give 101 + 3 = 104, which is
// kTargetCommand, so a further kind needs the later ids moved.
int commandOf(SplitKind kind) { return kFirstSplitCommand + static_cast<int>(kind); }

/// Returns the width in pixels of `text` in `font`.
int textWidth(HWND window, HFONT font, const std::wstring& text) {
  const HDC dc = ::GetDC(window);
  // A fresh device context holds the system font, so `font` must be selected before measuring; the
  // old one goes back before the context is released.
  const HGDIOBJ old = ::SelectObject(dc, font);
  SIZE size{};
  ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  ::SelectObject(dc, old);
  ::ReleaseDC(window, dc);
  return size.cx;
}

/// Returns the accelerator of `shortcut` ("Ctrl+1", "Ctrl+T") for `command`, or nothing when
/// the text names no key of one letter or digit.
std::optional<ACCEL> acceleratorOf(const char* shortcut, int command) {
  if (shortcut == nullptr) return std::nullopt;
  std::string keys = shortcut;
  BYTE flags = FVIRTKEY;
  // Prefixes are tried once each in this order: "Ctrl+Shift+S" sets both flags and leaves "S",
  // while "Shift+Ctrl+S" leaves "Ctrl+S", which the length check below turns down.
  for (const auto& [name, flag] : {std::pair{"Ctrl+", FCONTROL}, {"Shift+", FSHIFT}, {"Alt+", FALT}}) {
    if (keys.starts_with(name)) {
      flags |= flag;
      keys.erase(0, std::string_view(name).size());
    }
  }
  if (keys.size() != 1 || !std::isalnum(static_cast<unsigned char>(keys[0]))) return std::nullopt;
  // With FVIRTKEY the key is a virtual-key code, which for letters and digits is the upper-case
  // ASCII value: "Ctrl+t" gives 'T', 0x54.
  return ACCEL{flags, static_cast<WORD>(std::toupper(static_cast<unsigned char>(keys[0]))), static_cast<WORD>(command)};
}

ClockTime now() {
  SYSTEMTIME time{};
  ::GetLocalTime(&time);
  return {time.wHour, time.wMinute, time.wSecond};
}

/// Shows the busy cursor while a split runs in the window's thread.
class WaitCursor {
 public:
  WaitCursor() : old_(::SetCursor(::LoadCursorW(nullptr, IDC_WAIT))) {}
  // Also runs when a split throws, so the old cursor is back before handleEvent opens the error
  // box.
  ~WaitCursor() { ::SetCursor(old_); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  HCURSOR old_;
};

}  // namespace

TForm1::TForm1(Dialogs& dialogs, SettingsStore& settings) : dialogs_(dialogs), presenter_(settings) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  static const ATOM registered = [instance] {
    WNDCLASSEXW kind = windowClass(kClassName, windowEvent);
    kind.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    kind.hIcon = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(IDI_VARNICK), IMAGE_ICON, 0, 0,
                                                 LR_DEFAULTSIZE | LR_SHARED));
    kind.hIconSm = static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(IDI_VARNICK), IMAGE_ICON,
                                                   ::GetSystemMetrics(SM_CXSMICON),
                                                   ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    return ::RegisterClassExW(&kind);
  }();
  (void)registered;
  // A dialog frame of fixed size: the system menu and its close button, no minimize or maximize.
  window_ = ::CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT | WS_EX_APPWINDOW, kClassName,
                              wide(kWindowTitle).c_str(), WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, CW_USEDEFAULT,
                              CW_USEDEFAULT, 0, 0, nullptr, nullptr, instance, this);
  if (window_ == nullptr) throw std::runtime_error("Cannot make the window: " + sswin::systemErrorText(::GetLastError()));
  dpi_ = static_cast<int>(::GetDpiForWindow(window_));

  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  face_ = ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)
              ? metrics.lfMessageFont.lfFaceName
              : L"MS Shell Dlg 2";

  toolTips_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                                instance, nullptr);
  // The buttons in their tab order: the split buttons, then "Target Path", then the watch box.
  std::vector<ACCEL> accelerators;
  for (const SplitButtonView& split : splitButtons()) {
    const HWND button = addControl(WC_BUTTONW, split.button, BS_PUSHBUTTON | WS_TABSTOP, commandOf(split.kind));
    ::DragAcceptFiles(button, TRUE);
    ::SetWindowSubclass(button, buttonEvent, static_cast<UINT_PTR>(split.kind), reinterpret_cast<DWORD_PTR>(this));
    if (auto accel = acceleratorOf(split.button.shortcut, commandOf(split.kind))) accelerators.push_back(*accel);
  }
  addControl(WC_BUTTONW, targetButton(), BS_PUSHBUTTON | WS_TABSTOP, kTargetCommand);
  if (auto accel = acceleratorOf(targetButton().shortcut, kTargetCommand)) accelerators.push_back(*accel);
  watchBox_ = addControl(WC_BUTTONW, {kWatchBoxName, kWatchBoxCaption, {design::kMargin, design::kWatchBoxTop, 0,
                                                                        kCheckBoxHeight}, nullptr, kWatchBoxToolTip},
                         BS_AUTOCHECKBOX | WS_TABSTOP, kWatchCommand);
  addControl(WC_STATICW, targetButtonLabel(), SS_LEFT, 0);
  for (const SplitButtonView& split : splitButtons()) addControl(WC_STATICW, split.label, SS_LEFT, 0);
  // The target directory, centred; a path too long for the line loses its middle, and the
  // whole path is the line's tooltip.
  addControl(WC_STATICW, targetLine(), SS_CENTER | SS_PATHELLIPSIS | SS_NOPREFIX | SS_NOTIFY, 0);
  watchLabel_ = addControl(WC_STATICW, {kWatchLabelName, "", {design::kMargin, 0, 0, design::kLineHeight}},
                           SS_LEFT | SS_ENDELLIPSIS | SS_NOPREFIX | SS_NOTIFY, 0);
  ::ShowWindow(watchLabel_, SW_HIDE);
  panel_ = std::make_unique<ResultPanel>(window_);
  // The emulator loop's panel stands between the watch box and the result panel.
  loopPanel_ = std::make_unique<LoopPanel>(window_, settings, dialogs_,
                                           [this](const std::function<void()>& handler) { handleEvent(handler); });
  accelerators_ = ::CreateAcceleratorTableW(accelerators.data(), static_cast<int>(accelerators.size()));
  applyDpi(dpi_);
  // Its status and summary wrap, and its list comes and goes: the window follows its height.
  loopPanel_->onHeightChanged([this] { layOut(); });
}

TForm1::~TForm1() {
  watch_.stop();
  loopPanel_.reset();  // ends the emulator with the window
  panel_.reset();
  if (window_ != nullptr) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
  if (accelerators_ != nullptr) ::DestroyAcceleratorTable(accelerators_);
  if (font_ != nullptr) ::DeleteObject(font_);
}

// Makes the control with no size and records its geometry, from which layOut places it. Creation
// order is the tab order, so the order of the calls in the constructor matters. For a child window
// the menu argument carries the command id; the static texts pass 0.
HWND TForm1::addControl(const wchar_t* kind, const ControlView& view, DWORD style, int id) {
  const HWND control = ::CreateWindowExW(0, kind, wide(view.caption).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0,
                                         0, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                         ::GetModuleHandleW(nullptr), nullptr);
  controls_.push_back({view.name, control, view.geometry});
  if (view.toolTip != nullptr)
    setToolTip(control, wide(toolTipText(view, view.shortcut != nullptr ? view.shortcut : "")));
  return control;
}

HWND TForm1::control(const std::string& name) const {
  const auto found = std::find_if(controls_.begin(), controls_.end(), [&](const Control& c) { return c.name == name; });
  return found == controls_.end() ? nullptr : found->window;
}

std::string TForm1::resultText() const { return panel_->text(); }

bool TForm1::copyResults() const { return panel_->copyResults(); }

void TForm1::show(int how) {
  // Centred on the screen that holds the window.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
  RECT frame{};
  ::GetWindowRect(window_, &frame);
  const RECT& work = monitor.rcWork;
  ::SetWindowPos(window_, nullptr, work.left + (work.right - work.left - (frame.right - frame.left)) / 2,
                 work.top + (work.bottom - work.top - (frame.bottom - frame.top)) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::ShowWindow(window_, how);
  ::SetFocus(control(splitButton(SplitKind::MainCode).button.name));
  // FormShow runs on the first show alone. It follows ShowWindow so that layOut, which asks
  // whether the window is visible, sees its real state.
  if (!shown_) {
    shown_ = true;
    handleEvent([this] { FormShow(); });
  }
}

// Returns true when the message has been dealt with and must not be dispatched again. Accelerators
// get it first, before the dialog keys can take it. Wheel messages go to the window with the
// focus, usually a button, so they are passed to the panel from here.
bool TForm1::translate(MSG& message) {
  if (accelerators_ != nullptr && ::TranslateAcceleratorW(window_, accelerators_, &message)) return true;
  if (message.message == WM_MOUSEWHEEL) {
    panel_->wheel(GET_WHEEL_DELTA_WPARAM(message.wParam));
    return true;
  }
  return ::IsDialogMessageW(window_, &message) != 0;
}

// Stops exceptions before they leave a window procedure, where they would have to unwind through
// the system's own frames. SettingsWriteError stands first because it alone has a reason to show
// below the text.
void TForm1::handleEvent(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const SettingsWriteError& error) {
    dialogs_.showError(window_, errorBoxText(error.what()), error.reason());
  } catch (const std::exception& error) {
    dialogs_.showError(window_, errorBoxText(error.what()), "");
  }
}

void TForm1::FormShow() {
  presenter_.FormShow();
  if (const std::string warning = presenter_.settingsWarning(); !warning.empty()) dialogs_.showError(window_, warning, {});
  loopPanel_->load();
  loopPanel_->setTargetDirectory(presenter_.targetDirectory(), presenter_.namesChoice());
  // Ticked as remembered; the watch starts below, with the files split in earlier runs.
  ::SendMessageW(watchBox_, BM_SETCHECK, presenter_.watchRemembered() ? BST_CHECKED : BST_UNCHECKED, 0);
  showState(true);
}

void TForm1::Button1Click() { runSplitButton(SplitKind::MainCode); }

void TForm1::Button2Click() { runSplitButton(SplitKind::PageHi); }

void TForm1::Button3Click() { runSplitButton(SplitKind::Sound); }

void TForm1::Button4Click() {
  NamesChoice names = presenter_.namesChoice();
  const auto chosen = dialogs_.selectDirectory(window_, presenter_.chooserStart(), &names);
  if (!chosen) return;
  if (std::string problem; !presenter_.chooseTarget(*chosen, &problem)) {
    dialogs_.showError(window_, problem, *chosen);
    return;
  }
  presenter_.chooseNames(names);
  loopPanel_->setTargetDirectory(presenter_.targetDirectory(), presenter_.namesChoice());
  showState(false);
}

void TForm1::runSplitButton(SplitKind kind) {
  const auto chosen = dialogs_.openFile(window_, presenter_.sourcePreset(kind));
  if (!chosen) return;
  const WaitCursor busy;
  const bool watchChanged = presenter_.splitChosenFile(kind, *chosen, now());
  tellLoop();
  showState(watchChanged);
}

void TForm1::splitDroppedFile(SplitKind kind, const std::string& source) {
  const WaitCursor busy;
  const bool watchChanged = presenter_.splitChosenFile(kind, source, now());
  tellLoop();
  showState(watchChanged);
}

void TForm1::tellLoop() {
  const LoopOutcome outcome = presenter_.loopOutcome();
  if (outcome.ran) loopPanel_->splitDone(outcome.good, outcome.waitingOn);
}

// The panel gets its lines before layOut, which asks it for the height they need. With
// watchChanged set, updateWatch lays the window out once more through showWatched.
void TForm1::showState(bool watchChanged) {
  showTargetLine();
  panel_->showLines(presenter_.panel().lines());
  layOut();
  if (watchChanged) updateWatch();
}

// Replaces the control's tooltip: the old one is removed first, and an empty text leaves it at
// that. Both messages must name the tool by the same hwnd and uId. TTF_SUBCLASS lets the tooltip
// follow the mouse itself, so the message loop relays nothing.
void TForm1::setToolTip(HWND control, const std::wstring& text) {
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = window_;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  ::SendMessageW(toolTips_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  if (text.empty()) return;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.lpszText = const_cast<wchar_t*>(text.c_str());
  ::SendMessageW(toolTips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void TForm1::showTargetLine() {
  const HWND line = control(targetLine().name);
  const std::wstring target = wide(presenter_.targetDirectory());
  ::SetWindowTextW(line, target.c_str());
  RECT shown{};
  ::GetClientRect(line, &shown);
  setToolTip(line, textWidth(line, font_, target) > shown.right ? target : std::wstring());
}

void TForm1::applyDpi(int dpi) {
  dpi_ = dpi;
  if (font_ != nullptr) ::DeleteObject(font_);
  LOGFONTW font{};
  font.lfHeight = -scaled(design::kFontPixelSize);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = CLEARTYPE_QUALITY;
  face_.copy(font.lfFaceName, LF_FACESIZE - 1);
  font_ = ::CreateFontIndirectW(&font);
  for (const Control& c : controls_) ::SendMessageW(c.window, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  panel_->setFont(face_, dpi_);
  loopPanel_->setFont(font_, face_, dpi_);
  ::SendMessageW(toolTips_, TTM_SETMAXTIPWIDTH, 0, scaled(400));
  layOut();
}

void TForm1::layOut() {
  // The labels right of the buttons take the width of their text; the window widens with them
  // when the font is wider than the design's.
  std::vector<int> labelRights;
  for (Control& c : controls_) {
    if (c.name == targetButtonLabel().name ||
        std::any_of(splitButtons().begin(), splitButtons().end(),
                    [&](const SplitButtonView& split) { return c.name == split.label.name; })) {
      const int text = MulDiv(textWidth(c.window, font_, windowText(c.window)), 96, dpi_) + 1;
      c.geometry.width = text;
      labelRights.push_back(c.geometry.left + text);
    }
  }
  clientWidth_ = clientWidthFor(labelRights);
  const int fullWidth = clientWidth_ - design::kFullWidthMargin;
  for (Control& c : controls_) {
    if (c.name == targetLine().name) c.geometry.width = fullWidth;
    if (c.window == watchBox_)
      c.geometry.width = MulDiv(textWidth(c.window, font_, windowText(c.window)), 96, dpi_) +
                         MulDiv(::GetSystemMetricsForDpi(SM_CXMENUCHECK, static_cast<UINT>(dpi_)), 96, dpi_) +
                         kCheckBoxGap;
    if (c.window == watchLabel_) {
      c.geometry.top = design::kWatchBoxTop + kCheckBoxHeight;
      c.geometry.width = fullWidth;
    }
    ::MoveWindow(c.window, scaled(c.geometry.left), scaled(c.geometry.top), scaled(c.geometry.width),
                 scaled(c.geometry.height), TRUE);
  }

  // While the box is ticked, the line below it names the files watched.
  const int above = design::kWatchBoxTop + kCheckBoxHeight + (watchTicked() ? design::kLineHeight : 0);
  const int panelWidth = scaled(fullWidth);
  const int loopTop = scaled(above + design::kPanelGap);
  const int loopHeight = loopPanel_->heightForWidth(panelWidth);
  loopPanel_->place(scaled(design::kMargin), loopTop, panelWidth);
  const int panelTop = loopTop + loopHeight + scaled(design::kPanelGap);
  const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_EXSTYLE));
  RECT frame{0, 0, scaled(clientWidth_), 0};
  ::AdjustWindowRectExForDpi(&frame, style, FALSE, exStyle, static_cast<UINT>(dpi_));
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
  RECT now{};
  ::GetWindowRect(window_, &now);
  PanelRoom room;
  room.wanted = panel_->heightForWidth(panelWidth);
  room.panelTop = panelTop;
  room.frameHeight = frame.bottom - frame.top;
  room.windowTop = now.top;
  room.areaTop = monitor.rcWork.top;
  room.areaBottom = monitor.rcWork.bottom;
  room.lineHeight = scaled(design::kLineHeight);
  room.bottomMargin = scaled(design::kBottomMargin);
  room.shown = ::IsWindowVisible(window_) != FALSE;
  const PanelFit fit = fitPanel(room);
  panel_->place(scaled(design::kMargin), panelTop, panelWidth, fit.panelHeight);
  ::SetWindowPos(window_, nullptr, now.left, fit.windowTop, frame.right - frame.left, fit.clientHeight + room.frameHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

bool TForm1::watchTicked() const { return ::SendMessageW(watchBox_, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void TForm1::updateWatch() {
  ::KillTimer(window_, kWatchTimer);
  const std::vector<std::string> sources = presenter_.watchedSources();
  showWatched(sources);
  if (std::string problem; !watch_.restart(watchTicked(), sources, &problem, presenter_.settleTime())) {
    stopWatch();
    throw std::runtime_error(problem);
  }
  if (watch_.watching()) ::SetTimer(window_, kWatchTimer, kWatchPoll, nullptr);
}

void TForm1::stopWatch() {
  // Unticked here, not by the user: not remembered.
  ::SendMessageW(watchBox_, BM_SETCHECK, BST_UNCHECKED, 0);
  // BM_SETCHECK sends no click notice, so the WM_COMMAND branch does not run and the watch has to
  // be brought in line here.
  updateWatch();
}

void TForm1::showWatched(const std::vector<std::string>& sources) {
  const bool shown = watchTicked();
  ::ShowWindow(watchLabel_, shown ? SW_SHOWNA : SW_HIDE);
  if (shown) {
    ::SetWindowTextW(watchLabel_, wide(watchLineText(sources)).c_str());
    setToolTip(watchLabel_, wide(watchToolTipText(sources)));
  }
  // Ticking or unticking moves the panel by one line height.
  layOut();
}

void TForm1::checkWatch() {
  const auto moment = WindowWatch::Clock::now();
  if (std::string problem; !watch_.read(moment, &problem)) {
    stopWatch();
    throw std::runtime_error(problem);
  }
  const auto deadline = watch_.deadline();
  if (!deadline || *deadline > moment) return;
  const std::vector<std::string> changed = watch_.takeChanged(moment);
  if (changed.empty()) return;
  showState(presenter_.splitChanged(changed, watch_.takenWithoutEnd(), now()));
  // One round, one word to the loop: the emulator restarts once per round, not per file.
  tellLoop();
}

LRESULT CALLBACK TForm1::windowEvent(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // WM_NCCREATE brings the `this` given to CreateWindowExW; it is stored for the messages that
  // follow.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* form = reinterpret_cast<TForm1*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  // Some messages come before WM_NCCREATE, and window_ is assigned only once CreateWindowExW has
  // returned and is cleared in WM_DESTROY. Outside that span the default procedure answers with
  // the handle it was given, because handle relies on window_.
  if (form == nullptr || form->window_ == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
  return form->handle(message, wparam, lparam);
}

LRESULT CALLBACK TForm1::buttonEvent(HWND button, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                     DWORD_PTR data) {
  if (message != WM_DROPFILES) return ::DefSubclassProc(button, message, wparam, lparam);
  // A file dropped on a split button is split by it; the drop copies, it never moves.
  const auto drop = reinterpret_cast<HDROP>(wparam);
  std::vector<std::string> files;
  const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // The first call returns the length without the NUL, so one more is allowed for; the second
    // returns the characters copied, and resize drops the NUL. A path of 12 characters gets 13 and
    // ends with 12.
    std::wstring name(::DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
    name.resize(::DragQueryFileW(drop, i, name.data(), static_cast<UINT>(name.size())));
    files.push_back(sswin::narrowPath(name));
  }
  ::DragFinish(drop);
  auto* form = reinterpret_cast<TForm1*>(data);
  // The names are copied and the drop is already released, so a long split or an error box does
  // not hold it. A drop without a usable source does nothing.
  if (const auto source = droppedSource(files))
    form->handleEvent([form, id, file = *source] { form->splitDroppedFile(static_cast<SplitKind>(id), file); });
  return 0;
}

LRESULT TForm1::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND: {
      // The low word is the id, the same for a button and its shortcut, so both take one path; the
      // high word tells them apart.
      const int command = LOWORD(wparam);
      const int notice = HIWORD(wparam);
      if (notice != BN_CLICKED && notice != 1) break;  // 1: an accelerator
      if (command == commandOf(SplitKind::MainCode)) {
        handleEvent([this] { Button1Click(); });
        return 0;
      }
      if (command == commandOf(SplitKind::PageHi)) {
        handleEvent([this] { Button2Click(); });
        return 0;
      }
      if (command == commandOf(SplitKind::Sound)) {
        handleEvent([this] { Button3Click(); });
        return 0;
      }
      if (command == kTargetCommand) {
        handleEvent([this] { Button4Click(); });
        return 0;
      }
      if (command == kWatchCommand) {
        handleEvent([this] {
          // The order matters: when the watch cannot start, updateWatch throws and the tick is not
          // remembered.
          updateWatch();
          presenter_.rememberWatch(watchTicked());
        });
        return 0;
      }
      break;
    }
    case WM_TIMER:
      // Timer messages also arrive while a dialog or an error box is open, since those run message
      // loops of their own.
      if (wparam == kWatchTimer) handleEvent([this] { checkWatch(); });
      return 0;
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lparam) == watchLabel_) {
        // The watch line is a note: grey between the text and its background.
        const auto dc = reinterpret_cast<HDC>(wparam);
        ::SetTextColor(dc, roleColourRef(ColourRole::Muted));
        ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
        // The system owns this brush, so nobody has to delete it.
        return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
      }
      break;
    case WM_DPICHANGED: {
      // Only the suggested position is used; the size follows from applyDpi, which lays the window
      // out with the new font. The target line comes after that, as its path may now fit or no
      // longer fit.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(window_, nullptr, suggested->left, suggested->top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      applyDpi(HIWORD(wparam));
      showTargetLine();
      return 0;
    }
    case WM_CLOSE:
      ::DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      ::KillTimer(window_, kWatchTimer);
      // Cleared so that the destructor does not destroy the window again; the quit message then
      // ends the message loop.
      window_ = nullptr;
      ::PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace varnick::win
