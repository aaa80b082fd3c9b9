// The program's one window on Windows: the target directory at the top, "Target Path" and the
// three split buttons, the watch box, the emulator loop's panel, and below them the panel with
// the last result of each split button. What it says and decides comes from the presenter; this lays it out at the
// screen's DPI, draws it and forwards the events.
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "presenter.h"
#include "window_watch.h"

namespace varnick {

class SettingsStore;

namespace win {

class Dialogs;
class LoopPanel;
class ResultPanel;

class TForm1 {
 public:
  /// Makes the window, not yet shown; every question it asks a person goes through `dialogs`,
  /// and what it remembers goes to `settings`. Both must outlive the window.
  TForm1(Dialogs& dialogs, SettingsStore& settings);
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  /// Shows the window centred on the screen and runs FormShow.
  void show(int how);
  /// Returns true when `message` was the window's: a shortcut or a dialog key (Tab, Enter).
  bool translate(MSG& message);

  /// "Split", "Split MPageHi", "Split Sound": ask for the file and split it.
  void Button1Click();
  void Button2Click();
  void Button3Click();
  /// "Target Path": asks for the target directory, stores it and uses it from now on.
  void Button4Click();
  /// Reads the stored target directory and the watch box, and shows them.
  void FormShow();

  HWND handle() const { return window_; }
  /// Returns the control named `name` in the presenter's control table ("Button1", "Label1",
  /// "WatchBox", "WatchLabel"), or null.
  HWND control(const std::string& name) const;
  /// Returns the result panel's text, one line per row.
  std::string resultText() const;
  /// Puts the result panel's text on the clipboard, as its context menu does; returns false
  /// when the clipboard could not be had.
  bool copyResults() const;
  /// Returns the directory the split buttons write into.
  const std::string& targetDirectory() const { return presenter_.targetDirectory(); }
  /// Returns the window's pixels per inch.
  int dpi() const { return dpi_; }
  /// Returns the emulator loop's panel.
  LoopPanel& loopPanel() const { return *loopPanel_; }

 private:
  struct Control {
    std::string name;
    HWND window;
    Geometry geometry;  ///< at 96 pixels per inch
  };

  static LRESULT CALLBACK windowEvent(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK buttonEvent(HWND button, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                      DWORD_PTR data);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  /// Runs `handler`; an exception that ends it is shown in the error box, and the window goes on.
  void handleEvent(const std::function<void()>& handler);
  HWND addControl(const wchar_t* kind, const ControlView& view, DWORD style, int id);
  void runSplitButton(SplitKind kind);
  /// Splits `source` with `kind`'s button, as a file dropped on it.
  void splitDroppedFile(SplitKind kind, const std::string& source);
  /// Splits again each watched file that changed and is complete (the watch's timer calls it).
  void checkWatch();
  /// Shows what the presenter now holds; watches anew when `watchChanged`.
  void showState(bool watchChanged);
  /// Tells the loop's panel how the last split or round went.
  void tellLoop();
  /// Makes the fonts for `dpi` and lays every control out at it.
  void applyDpi(int dpi);
  /// Places the controls, the watch line and the panel, and fits the window's height to the
  /// panel as far as the screen has room; the panel scrolls beyond that.
  void layOut();
  void showTargetLine();
  /// Makes `text` the tooltip of `control`; none when empty.
  void setToolTip(HWND control, const std::wstring& text);
  void updateWatch();
  void stopWatch();
  void showWatched(const std::vector<std::string>& sources);
  bool watchTicked() const;
  int scaled(int pixels) const { return MulDiv(pixels, dpi_, 96); }

  Dialogs& dialogs_;
  WindowPresenter presenter_;
  HWND window_ = nullptr;
  std::vector<Control> controls_;
  HWND watchBox_ = nullptr;
  HWND watchLabel_ = nullptr;
  HWND toolTips_ = nullptr;
  std::unique_ptr<ResultPanel> panel_;
  std::unique_ptr<LoopPanel> loopPanel_;
  HACCEL accelerators_ = nullptr;
  HFONT font_ = nullptr;
  std::wstring face_;
  int dpi_ = 96;
  int clientWidth_ = design::kClientWidth;  ///< at 96 pixels per inch
  WindowWatch watch_;
  bool shown_ = false;
};

}  // namespace win
}  // namespace varnick
