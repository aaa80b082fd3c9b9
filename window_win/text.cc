#include "text.h"

#include <algorithm>

namespace varnick::win {

std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring windowText(HWND window) {
  // The extra unit holds the terminator GetWindowTextW writes; resizing to the count it returns
  // drops it again.
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

bool copyToClipboard(HWND owner, std::string_view text) {
  std::wstring lines;
  for (const wchar_t c : wide(text)) {
    if (c == L'\n') lines += L'\r';
    lines += c;
  }
  if (!::OpenClipboard(owner)) return false;
  ::EmptyClipboard();
  const HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, (lines.size() + 1) * sizeof(wchar_t));
  bool copied = false;
  if (memory != nullptr) {
    auto* target = static_cast<wchar_t*>(::GlobalLock(memory));
    std::copy(lines.c_str(), lines.c_str() + lines.size() + 1, target);
    ::GlobalUnlock(memory);
    copied = ::SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    if (!copied) ::GlobalFree(memory);  // the clipboard owns it only once taken
  }
  ::CloseClipboard();
  return copied;
}

}  // namespace varnick::win
