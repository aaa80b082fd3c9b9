// The window classes of the program's own windows (the main window and its two panels).
#pragma once

#include <windows.h>

namespace varnick::win {

/// Returns the class `name` of this program's windows whose events go to `events`, with the arrow
/// cursor; the caller adds what else its windows need (a background, icons) and registers it.
inline WNDCLASSEXW windowClass(const wchar_t* name, WNDPROC events) {
  WNDCLASSEXW kind{};
  kind.cbSize = sizeof kind;
  kind.lpfnWndProc = events;
  kind.hInstance = ::GetModuleHandleW(nullptr);
  kind.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  kind.lpszClassName = name;
  return kind;
}

}  // namespace varnick::win
