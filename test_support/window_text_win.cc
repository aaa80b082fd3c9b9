// window-text: what a window of another program shows, for the scripts that test a window
// under wine from outside it (scripts/windows_window_test.sh, scripts/screenshot-windows.sh).
//   window-text TITLE          the window titled TITLE and its child windows, one text line a
//                              line: CLASS, a tab, the line (a text of several lines gives
//                              several, an empty text one empty line); hidden children left out
//   window-text --rect TITLE   the window's place on the screen: LEFT TOP RIGHT BOTTOM
// The exit status is 1 while no shown window of the desktop is titled TITLE, 2 for a wrong call.
// Output is UTF-8 with LF line ends.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

/// Returns the text `window` shows: asked of the window, with a bound, as an edit box keeps its
/// own; what the system keeps for it when the window does not answer in time.
std::wstring textOf(HWND window) {
  std::vector<wchar_t> text(65536, L'\0');
  DWORD_PTR length = 0;
  if (!::SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, 2000, &length))
    length = static_cast<DWORD_PTR>(std::max(0, ::InternalGetWindowText(window, text.data(),
                                                                        static_cast<int>(text.size()))));
  return std::wstring(text.data(), std::min<std::size_t>(length, text.size()));
}

std::wstring classOf(HWND window) {
  wchar_t name[256] = {};
  const int length = ::GetClassNameW(window, name, 256);
  return std::wstring(name, static_cast<std::size_t>(length > 0 ? length : 0));
}

/// Prints `window` as CLASS<TAB>LINE lines, one for each line of its text.
void print(HWND window) {
  const std::string kind = utf8(classOf(window));
  const std::string text = utf8(textOf(window));
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::printf("%s\t%s\n", kind.c_str(), line.c_str());
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

/// What findShown looks for, and what it found.
struct Search {
  const wchar_t* title;
  HWND found = nullptr;
};

BOOL CALLBACK matchTopLevel(HWND window, LPARAM data) {
  auto& search = *reinterpret_cast<Search*>(data);
  if (!::IsWindowVisible(window) || textOf(window) != search.title) return TRUE;
  search.found = window;
  return FALSE;
}

/// Returns the shown top-level window titled `title`, or null. A dialog counts once it is
/// shown: by then it has made its controls and given one of them the keyboard.
HWND findShown(const wchar_t* title) {
  Search search{title};
  ::EnumWindows(matchTopLevel, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

BOOL CALLBACK printChild(HWND child, LPARAM) {
  if (::IsWindowVisible(child)) print(child);
  return TRUE;
}

}  // namespace

int main() {
  // Places in the screen's pixels, whatever its DPI.
  ::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  _setmode(_fileno(stdout), _O_BINARY);
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  const bool rect = count == 3 && std::wstring(words[1]) == L"--rect";
  if (words == nullptr || (count != 2 && !rect)) {
    std::fputs("usage: window-text [--rect] TITLE\n", stderr);
    return 2;
  }
  const HWND window = findShown(words[count - 1]);
  if (window == nullptr) return 1;
  if (rect) {
    RECT place{};
    if (!::GetWindowRect(window, &place)) return 1;
    std::printf("%ld %ld %ld %ld\n", place.left, place.top, place.right, place.bottom);
    return 0;
  }
  print(window);
  ::EnumChildWindows(window, printChild, 0);
  return 0;
}
