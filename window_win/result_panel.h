// The result panel of the Windows window: draws the presenter's lines with their marks,
// colours and styles, wraps every line (a long path anywhere, never cut) with a hanging
// indent, and scrolls when the window has no room for all of them.
#pragma once

#include <windows.h>

#include <array>
#include <string>
#include <vector>

#include "presenter.h"

namespace varnick::win {

/// Returns the colour of `role` on the window's background, in the system's colours.
COLORREF roleColourRef(ColourRole role);
/// Returns the face that draws the marks (✓, ⚠, ✗) in `window`: `face` when it has them all,
/// else the first face of the system's symbol faces that has them.
std::wstring markFace(HWND window, const std::wstring& face, int dpi);

class ResultPanel {
 public:
  /// Makes the panel as a child of `parent`.
  explicit ResultPanel(HWND parent);
  ~ResultPanel();
  ResultPanel(const ResultPanel&) = delete;
  ResultPanel& operator=(const ResultPanel&) = delete;

  HWND handle() const { return window_; }
  /// Shows `lines`, top to bottom, from the top.
  void showLines(std::vector<PanelLine> lines);
  /// Draws with `face` at `dpi` pixels per inch from now on.
  void setFont(const std::wstring& face, int dpi);
  /// Returns the height in pixels that the lines take at `width` pixels.
  int heightForWidth(int width) const;
  /// Places the panel in its parent; when `height` is less than the lines take, it scrolls.
  void place(int left, int top, int width, int height);
  /// Returns the panel's text, one line per row (also the window's text, for a screen reader).
  const std::string& text() const { return text_; }
  /// Scrolls by the wheel's `delta` (WHEEL_DELTA a notch).
  void wheel(int delta);
  /// Puts text() on the clipboard, lines ended by CR LF (the panel's context menu does it).
  /// Returns false when the clipboard could not be had.
  bool copyResults() const;

 private:
  /// A piece of text drawn in one font and colour; `x` and `baseline` in unscrolled pixels.
  struct Piece {
    std::wstring text;
    int font;
    COLORREF colour;
    int x;
    int baseline;
  };
  /// A run of characters of one style of the fonts: its regular or its symbol face.
  struct Run {
    std::wstring text;
    int font;
  };

  static LRESULT CALLBACK windowEvent(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void paint();
  /// Shows the context menu at `screen` (the panel's top left when the keyboard asked).
  void showMenu(POINT screen);
  void scrollTo(int position);
  void deleteFonts();
  /// Returns the pieces of the lines at `width` and sets `*height` to their height.
  std::vector<Piece> layOut(HDC dc, int width, int* height) const;
  /// Returns `text` in `style` (bold 1, italic 2) cut into runs of the face that has its glyphs.
  std::vector<Run> runsOf(HDC dc, const std::wstring& text, int style) const;
  int widthOf(HDC dc, const std::vector<Run>& runs) const;
  int scaled(int pixels) const { return MulDiv(pixels, dpi_, 96); }

  HWND window_;
  std::vector<PanelLine> lines_;
  std::string text_;
  int dpi_ = 96;
  /// Regular, bold, italic, bold italic; then the same of the symbol face.
  std::array<HFONT, 8> fonts_{};
  std::vector<Piece> pieces_;
  int contentHeight_ = 0;
  int scroll_ = 0;
  int pageHeight_ = 0;
};

}  // namespace varnick::win
