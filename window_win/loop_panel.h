// The emulator loop's panel of the Windows window, between the watch box and the result panel:
// the emulator's command line, started on demand and again after each good split; one
// remembered reference set; and the ROM files of the target with their identities (tooltip,
// copy) and their marks against the reference. What it says and decides comes from the
// LoopPresenter and the EmulatorLoop; this lays it out at the window's DPI and forwards the
// events.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "emulator_loop.h"
#include "loop_presenter.h"
#include "rom_marks.h"

namespace varnick {

class SettingsStore;

namespace win {

class Dialogs;

class LoopPanel final : private EmulatorHost {
 public:
  using Guard = std::function<void(const std::function<void()>&)>;

  /// Makes the panel as a child of `parent`. It keeps what it is told in `settings` and asks
  /// through `dialogs`, which must outlive it; its handlers run through `guard`, which shows
  /// what an exception says.
  LoopPanel(HWND parent, SettingsStore& settings, Dialogs& dialogs, Guard guard);
  /// Ends the emulator and every process it started.
  ~LoopPanel() override;
  LoopPanel(const LoopPanel&) = delete;
  LoopPanel& operator=(const LoopPanel&) = delete;

  /// Reads the emulator's command line, the restart box and the reference set from the settings.
  void load();
  /// Lists the ROM files of `directory`, under the names `names` chooses there, and follows
  /// what other programs write there.
  void setTargetDirectory(const std::string& directory, NamesChoice names);
  /// After a split or a round of them: lists the ROM files anew, and starts the emulator again
  /// or leaves it running as the loop decides (EmulatorLoop::splitDone).
  void splitDone(bool good, const std::string& waitingOn = {});
  /// Starts the emulator (asking for its command line when none is set), ending the running one first.
  void startEmulator();
  /// Ends the running emulator and every process it started, in the background when it does
  /// not end at once.
  void stopEmulator();
  /// Asks for the emulator's command line and stores it.
  void chooseCommand();
  /// Asks for a reference set of `kind` and stores it; nothing: no reference set.
  void chooseReference(std::optional<ReferenceKind> kind);
  /// Puts the identities of the selected ROM files (all when none is selected) on the
  /// clipboard. Returns false when there was nothing to copy or the clipboard could not be had.
  bool copyHashes();

  /// Draws with `font` (the window's, which it keeps) at `dpi` pixels per inch from now on.
  void setFont(HFONT font, const std::wstring& face, int dpi);
  /// Returns the height in pixels the panel takes at `width` pixels.
  int heightForWidth(int width) const;
  /// Places the panel in its parent and lays its controls out.
  void place(int left, int top, int width);
  /// Called whenever the panel's height may have changed: the window lays itself out anew.
  void onHeightChanged(std::function<void()> changed) { heightChanged_ = std::move(changed); }

  HWND handle() const { return window_; }
  /// Returns the control named `name` (kStartButton.name, kEmulatorStatusName, kRomListName,
  /// "ReferenceLine", ...), or null.
  HWND control(const std::string& name) const;
  /// Returns the text of the ROM list's `column` in `row`.
  std::string romListText(int row, int column) const;
  int romListRows() const;
  /// Returns the tooltip `control` shows, as its tooltip control holds it.
  std::string toolTip(HWND control) const;

 private:
  struct Control {
    const char* name;
    HWND window;
  };

  static LRESULT CALLBACK windowEvent(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void guarded(const std::function<void()>& handler);
  HWND addControl(const wchar_t* kind, const char* name, const char* caption, DWORD style, int id);
  void setToolTip(HWND control, const std::string& text);
  /// Shows the presenter's status line, and the start button as a click on it acts.
  void showStatus();
  void showReference();
  void refreshMarks();
  /// Lays the controls out at `width`, moving them when `move`; returns the panel's height.
  int layOut(int width, bool move) const;
  /// Returns the height of `text` wrapped at `width` in `font`.
  int wrappedHeight(HFONT font, const std::wstring& text, int width) const;
  int textWidth(const std::wstring& text) const;
  void fitColumns();
  void watchTarget();
  /// Looks whether the target changed (the target timer calls it); refreshes once it is quiet.
  void checkTarget();
  /// Passes on and keeps what the watched command wrote, and notices its end (a timer calls it).
  void checkCommand();
  int scaled(int pixels) const { return MulDiv(pixels, dpi_, 96); }

  // What the loop asks of its window: the command's end and error output are looked at on a
  // timer, as is an emulator being ended.
  void watch(RunningCommand& command) override;
  void stopWatchingEnd() override;
  void drainErrors(RunningCommand& command) override;
  void forget(RunningCommand& command) override;
  void checkStop(bool on) override;
  void askCommand() override;

  LoopPresenter loop_;
  Dialogs& dialogs_;
  Guard guard_;
  std::function<void()> heightChanged_;
  HWND window_ = nullptr;
  HWND toolTips_ = nullptr;
  std::vector<Control> controls_;
  HWND emulatorButton_ = nullptr;
  HWND startButton_ = nullptr;
  HWND restartBox_ = nullptr;
  HWND status_ = nullptr;
  HWND referenceButton_ = nullptr;
  HWND referenceLine_ = nullptr;
  HWND copyButton_ = nullptr;
  HWND summary_ = nullptr;
  HWND romList_ = nullptr;
  HFONT font_ = nullptr;     ///< The window's.
  HFONT markFont_ = nullptr; ///< The summary's: a face that has its marks.
  int dpi_ = 96;
  std::string targetDirectory_;
  NamesChoice names_ = NamesChoice::Auto;
  std::vector<RomMark> marks_;  ///< The ROM list's rows, in its order.
  MarksSummary summaryView_;  ///< What the summary line shows, in its colour.
  HANDLE targetChange_ = INVALID_HANDLE_VALUE;  ///< Signalled when the target directory changes.
  bool targetChanged_ = false;  ///< A change seen; refreshed once a look finds it quiet.
  RunningCommand* watched_ = nullptr;  ///< Its error output is read on the command timer.
  bool endWatched_ = false;
  bool errorsClosed_ = false;  ///< Every writer of the watched command's error output closed it.
  bool stopChecked_ = false;
  EmulatorLoop engine_{loop_, *this};  ///< Last: it ends the emulator before the rest goes.
};

}  // namespace win
}  // namespace varnick
