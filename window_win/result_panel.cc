/*
 * Draws styled lines of text in a child window, wrapping them itself and scrolling them by pixels.
 * Text given to the panel stays undrawn until place() lays it out: layOut() cuts words into runs
 * of one font, gives each a position, and stores the pieces that paint() later draws less the
 * scroll offset. Measuring and painting share the same font table, so setFont() has to come before
 * the first layout, and place() has to follow each change of lines or font. Window messages reach
 * the object through a pointer kept in the window's user data.
 */
#include "result_panel.h"

#include <windowsx.h>

#include <algorithm>

#include "text.h"
#include "window_class.h"

namespace varnick::win {
namespace {

const wchar_t kClassName[] = L"VarnickResultPanel";

/// Faces that draw the marks where the window's own face has no glyph for them, best first.
const wchar_t* const kSymbolFaces[] = {L"Segoe UI Symbol", L"Segoe UI", L"DejaVu Sans", L"Noto Sans Symbols2",
                                       L"Arial Unicode MS"};

constexpr int kBold = 1;
constexpr int kItalic = 2;
// The three flags sum to an index into the font table: bold italic in the symbol face is 4 + 1 + 2
// = 7.
constexpr int kSymbol = 4;  ///< added to a style: the symbol face's font of that style

// The caller owns the font and must delete it.
HFONT makeFont(const std::wstring& face, int dpi, int style) {
  LOGFONTW font{};
  // A negative height asks for the size of the characters without internal leading. At 144 dpi a
  // size of 12 pixels becomes -18.
  font.lfHeight = -MulDiv(design::kFontPixelSize, dpi, 96);
  font.lfWeight = (style & kBold) != 0 ? FW_BOLD : FW_NORMAL;
  font.lfItalic = (style & kItalic) != 0;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = CLEARTYPE_QUALITY;
  // The structure starts zeroed and one place is left free, so a name cut to fit still ends in a
  // null.
  face.copy(font.lfFaceName, LF_FACESIZE - 1);
  return ::CreateFontIndirectW(&font);
}

/// Returns true when `font` has a glyph for every character of `text`.
bool hasGlyphs(HDC dc, HFONT font, const std::wstring& text) {
  const HGDIOBJ old = ::SelectObject(dc, font);
  // A wchar_t has 16 bits on Windows, so the string can serve as the buffer of WORD indices.
  std::wstring indices(text.size(), L'\0');
  const DWORD done = ::GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()),
                                        reinterpret_cast<WORD*>(indices.data()), GGI_MARK_NONEXISTING_GLYPHS);
  ::SelectObject(dc, old);
  // The flag GGI_MARK_NONEXISTING_GLYPHS gives 0xFFFF for a missing glyph. A failed call counts as
  // missing glyphs too.
  return done != GDI_ERROR && std::none_of(indices.begin(), indices.end(), [](wchar_t i) { return i == 0xFFFF; });
}

/// Returns the words of `text`: each with the blanks that follow it.
std::vector<std::wstring> wordsOf(const std::wstring& text) {
  std::vector<std::wstring> words;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of(L' ', start);
    end = end == std::wstring::npos ? text.size() : text.find_first_not_of(L' ', end);
    if (end == std::wstring::npos) end = text.size();
    words.push_back(text.substr(start, end - start));
    start = end;
  }
  return words;
}

COLORREF colourRef(Rgb colour) { return RGB(colour.red, colour.green, colour.blue); }

Rgb rgbOf(COLORREF colour) { return {GetRValue(colour), GetGValue(colour), GetBValue(colour)}; }

}  // namespace

ResultPanel::ResultPanel(HWND parent) {
  // A static local registers the class once per process, however many panels are made.
  static const ATOM registered = [] {
    const WNDCLASSEXW kind = windowClass(kClassName, windowEvent);
    return ::RegisterClassExW(&kind);
  }();
  (void)registered;
  // The window starts with no size, and place() gives it one. `this` travels as the creation
  // parameter, which windowEvent() picks up in WM_NCCREATE.
  window_ = ::CreateWindowExW(0, kClassName, wide(kResultPanelName).c_str(), WS_CHILD | WS_VISIBLE | WS_VSCROLL, 0,
                              0, 0, 0, parent, nullptr, ::GetModuleHandleW(nullptr), this);
  ::ShowScrollBar(window_, SB_VERT, FALSE);
}

ResultPanel::~ResultPanel() {
  // Clearing the user data first sends the messages of the destruction to DefWindowProcW, not to
  // an object that is going away.
  if (window_ != nullptr) {
    ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    ::DestroyWindow(window_);
  }
  deleteFonts();
}

void ResultPanel::deleteFonts() {
  for (HFONT& font : fonts_) {
    if (font != nullptr) ::DeleteObject(font);
    font = nullptr;
  }
}

void ResultPanel::setFont(const std::wstring& face, int dpi) {
  deleteFonts();
  dpi_ = dpi;
  for (int style = 0; style < kSymbol; ++style) fonts_[style] = makeFont(face, dpi, style);
  // The marks are looked up for the regular style only, and the face found serves all four symbol
  // styles.
  const std::wstring symbolFace = markFace(window_, face, dpi);
  for (int style = 0; style < kSymbol; ++style) fonts_[kSymbol + style] = makeFont(symbolFace, dpi, style);
}

// Only the text and the scroll position change here. The pieces on screen stay those of the last
// layout until place() runs again.
void ResultPanel::showLines(std::vector<PanelLine> lines) {
  lines_ = std::move(lines);
  text_.clear();
  for (const PanelLine& line : lines_) text_ += line.text() + "\n";
  ::SetWindowTextW(window_, wide(text_).c_str());
  scroll_ = 0;
}

std::vector<ResultPanel::Run> ResultPanel::runsOf(HDC dc, const std::wstring& text, int style) const {
  std::vector<Run> runs;
  for (const wchar_t c : text) {
    const std::wstring one(1, c);
    // ASCII skips the glyph queries. A character that neither face has stays in the panel's own
    // font, so it does not split the run. With a bold style and a face without the mark, "✓ ok"
    // gives "✓" in font 5 and " ok" in font 1.
    const bool fallback = c > 0x7F && !hasGlyphs(dc, fonts_[style], one) && hasGlyphs(dc, fonts_[kSymbol + style], one);
    const int font = fallback ? kSymbol + style : style;
    if (runs.empty() || runs.back().font != font) runs.push_back({L"", font});
    runs.back().text += c;
  }
  return runs;
}

// Leaves the last run's font selected in `dc`, so the caller has to put the old one back, as
// layOut() does at its end.
int ResultPanel::widthOf(HDC dc, const std::vector<Run>& runs) const {
  int width = 0;
  for (const Run& run : runs) {
    ::SelectObject(dc, fonts_[run.font]);
    SIZE size{};
    ::GetTextExtentPoint32W(dc, run.text.c_str(), static_cast<int>(run.text.size()), &size);
    width += size.cx;
  }
  return width;
}

std::wstring markFace(HWND window, const std::wstring& face, int dpi) {
  std::wstring marks;
  for (const Mark mark : kMarks) marks += wide(markSymbol(mark));
  const HDC dc = ::GetDC(window);
  // When no candidate has all the marks, the result is `face` itself.
  std::wstring chosen = face;
  const HFONT own = makeFont(face, dpi, 0);
  if (!hasGlyphs(dc, own, marks)) {
    for (const wchar_t* candidate : kSymbolFaces) {
      const HFONT font = makeFont(candidate, dpi, 0);
      const bool found = hasGlyphs(dc, font, marks);
      ::DeleteObject(font);
      if (found) {
        chosen = candidate;
        break;
      }
    }
  }
  ::DeleteObject(own);
  ::ReleaseDC(window, dc);
  return chosen;
}

COLORREF roleColourRef(ColourRole role) {
  return colourRef(roleColour(role, rgbOf(::GetSysColor(COLOR_BTNTEXT)), rgbOf(::GetSysColor(COLOR_BTNFACE))));
}

std::vector<ResultPanel::Piece> ResultPanel::layOut(HDC dc, int width, int* height) const {
  std::vector<Piece> pieces;
  // The regular font sets the line height and ascent for every row, whatever fonts the row mixes.
  const HGDIOBJ old = ::SelectObject(dc, fonts_[0]);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  const int lineHeight = metrics.tmHeight;
  const int ascent = metrics.tmAscent;
  // The width of a mark and its blank: wrapped lines go on below the text, not the mark.
  int hang = 0;
  for (const Mark mark : kMarks)
    hang = std::max(hang, widthOf(dc, runsOf(dc, wide(std::string(markSymbol(mark)) + " "), kBold)));

  int top = 0;
  bool first = true;
  for (const PanelLine& line : lines_) {
    if (line.opensSection && !first) top += scaled(design::kSectionGap);
    first = false;
    // A marked line starts `hang` further left. With an indent of 16 pixels and a hang of 20, the
    // mark begins at 16 and wrapped rows at 36.
    const int left = line.indent * scaled(design::kPanelIndent) + hang;
    int x = line.marked ? left - hang : left;
    bool rowEmpty = true;
    auto newRow = [&] {
      top += lineHeight;
      x = left;
      rowEmpty = true;
    };
    for (const PanelSpan& span : line.spans) {
      const int style = (span.bold ? kBold : 0) | (span.italic ? kItalic : 0);
      const COLORREF colour = roleColourRef(span.colour);
      for (std::wstring word : wordsOf(wide(span.text))) {
        std::wstring shown = word;
        // Trailing blanks don't count against the width, so a word that just fits isn't pushed
        // down by the blank after it. For a word of blanks only, npos + 1 wraps to 0 and leaves
        // nothing to measure.
        shown.erase(shown.find_last_not_of(L' ') + 1);
        if (!rowEmpty && x + widthOf(dc, runsOf(dc, shown, style)) > width) newRow();
        // A word wider than what is left of the row (a long path, at the row's start) is
        // broken where the row ends.
        while (!word.empty()) {
          std::size_t fits = word.size();
          auto widthTo = [&](std::size_t count) { return widthOf(dc, runsOf(dc, word.substr(0, count), style)); };
          if (x + widthTo(word.find_last_not_of(L' ') + 1) > width) {
            std::size_t low = 1;  // at least one character a row, however narrow
            std::size_t high = word.size();
            // Finds the longest prefix that fits. The middle is rounded up because `low = middle`
            // would otherwise loop forever once the two are neighbours. With ten characters of 10
            // pixels and 45 pixels of room, it tries 6, 3, 4 and 5, and settles on 4.
            while (low < high) {
              const std::size_t middle = (low + high + 1) / 2;
              if (x + widthTo(middle) <= width) low = middle; else high = middle - 1;
            }
            fits = low;
          }
          for (const Run& run : runsOf(dc, word.substr(0, fits), style)) {
            pieces.push_back({run.text, run.font, colour, x, top + ascent});
            x += widthOf(dc, {run});
          }
          rowEmpty = false;
          word.erase(0, fits);
          if (!word.empty()) newRow();
        }
      }
    }
    // Closes the line's last row, so a line without spans still takes one row.
    top += lineHeight;
  }
  ::SelectObject(dc, old);
  *height = lines_.empty() ? lineHeight : top;
  return pieces;
}

int ResultPanel::heightForWidth(int width) const {
  const HDC dc = ::GetDC(window_);
  int height = 0;
  layOut(dc, width, &height);
  ::ReleaseDC(window_, dc);
  return height;
}

void ResultPanel::place(int left, int top, int width, int height) {
  const HDC dc = ::GetDC(window_);
  int content = 0;
  pieces_ = layOut(dc, width, &content);
  const bool scrolls = content > height;
  if (scrolls) {
    // Beside the scroll bar the lines wrap narrower, and take more height.
    const int bar = ::GetSystemMetricsForDpi(SM_CXVSCROLL, static_cast<UINT>(dpi_));
    // The first layout only tells whether a bar is needed; this one replaces its pieces and
    // height.
    pieces_ = layOut(dc, width - bar, &content);
  }
  ::ReleaseDC(window_, dc);
  contentHeight_ = content;
  pageHeight_ = height;
  ::ShowScrollBar(window_, SB_VERT, scrolls);
  ::MoveWindow(window_, left, top, width, height, TRUE);
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  // Windows lets the position reach nMax - nPage + 1, which here is content - height. For 500
  // pixels of content in 200, nMax is 499 and the last position 300, the same limit as the clamp
  // below.
  info.nMax = scrolls ? content - 1 : 0;
  info.nPage = static_cast<UINT>(height);
  // The position survives a resize, pulled back only when the content now ends sooner.
  scroll_ = std::clamp(scroll_, 0, std::max(0, content - height));
  info.nPos = scroll_;
  ::SetScrollInfo(window_, SB_VERT, &info, TRUE);
  ::InvalidateRect(window_, nullptr, TRUE);
}

void ResultPanel::scrollTo(int position) {
  // Callers may pass positions out of range; SB_BOTTOM relies on this by passing the whole content
  // height.
  position = std::clamp(position, 0, std::max(0, contentHeight_ - pageHeight_));
  if (position == scroll_) return;
  scroll_ = position;
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_POS;
  info.nPos = scroll_;
  ::SetScrollInfo(window_, SB_VERT, &info, TRUE);
  ::InvalidateRect(window_, nullptr, TRUE);
}

void ResultPanel::wheel(int delta) {
  UINT lines = 3;
  ::SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
  // A positive delta means the wheel turned away from the user, which moves towards the top. One
  // notch at three lines of 20 pixels moves 60 pixels.
  scrollTo(scroll_ - MulDiv(delta, static_cast<int>(lines) * scaled(design::kLineHeight), WHEEL_DELTA));
}

bool ResultPanel::copyResults() const { return copyToClipboard(window_, text_); }

void ResultPanel::showMenu(POINT screen) {
  // Windows sends -1, -1 when the menu was asked for from the keyboard.
  if (screen.x == -1 && screen.y == -1) {
    screen = {0, 0};
    ::ClientToScreen(window_, &screen);
  }
  const HMENU menu = ::CreatePopupMenu();
  // Must not be 0, which TrackPopupMenu returns with TPM_RETURNCMD when the menu is dismissed.
  constexpr UINT kCopy = 1;
  ::AppendMenuW(menu, MF_STRING | (text_.empty() ? MF_GRAYED : 0), kCopy, wide(kCopyResultsCaption).c_str());
  const UINT chosen = static_cast<UINT>(
      ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, 0, window_, nullptr));
  ::DestroyMenu(menu);
  if (chosen == kCopy) copyResults();
}

void ResultPanel::paint() {
  PAINTSTRUCT paint{};
  const HDC dc = ::BeginPaint(window_, &paint);
  ::FillRect(dc, &paint.rcPaint, ::GetSysColorBrush(COLOR_BTNFACE));
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextAlign(dc, TA_BASELINE | TA_LEFT);
  const HGDIOBJ old = ::SelectObject(dc, fonts_[0]);
  // Text is aligned on the baseline, so runs of different faces in one row line up. Pieces keep
  // unscrolled positions, which is why scrolling needs a repaint but no new layout.
  for (const Piece& piece : pieces_) {
    ::SelectObject(dc, fonts_[piece.font]);
    ::SetTextColor(dc, piece.colour);
    ::TextOutW(dc, piece.x, piece.baseline - scroll_, piece.text.c_str(), static_cast<int>(piece.text.size()));
  }
  ::SelectObject(dc, old);
  ::EndPaint(window_, &paint);
}

LRESULT CALLBACK ResultPanel::windowEvent(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* panel = reinterpret_cast<ResultPanel*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages that arrive before WM_NCCREATE, or after the destructor cleared the pointer, get the
  // default handling.
  if (panel == nullptr) return ::DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    case WM_PAINT:
      panel->paint();
      return 0;
    case WM_ERASEBKGND:
      // Claims the background as erased, since paint() fills it itself; erasing it here as well
      // would flicker.
      return 1;
    case WM_MOUSEWHEEL:
      panel->wheel(GET_WHEEL_DELTA_WPARAM(wparam));
      return 0;
    case WM_CONTEXTMENU:
      panel->showMenu({GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
      return 0;
    case WM_VSCROLL: {
      const int line = panel->scaled(design::kLineHeight);
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      info.fMask = SIF_ALL;
      ::GetScrollInfo(window, SB_VERT, &info);
      switch (LOWORD(wparam)) {
        case SB_LINEUP: panel->scrollTo(panel->scroll_ - line); break;
        case SB_LINEDOWN: panel->scrollTo(panel->scroll_ + line); break;
        case SB_PAGEUP: panel->scrollTo(panel->scroll_ - panel->pageHeight_); break;
        case SB_PAGEDOWN: panel->scrollTo(panel->scroll_ + panel->pageHeight_); break;
        case SB_TOP: panel->scrollTo(0); break;
        case SB_BOTTOM: panel->scrollTo(panel->contentHeight_); break;
        case SB_THUMBTRACK:
        // The position comes from GetScrollInfo because the message itself carries only 16 bits of
        // it.
        case SB_THUMBPOSITION: panel->scrollTo(info.nTrackPos); break;
        default: break;
      }
      return 0;
    }
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace varnick::win
