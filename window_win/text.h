// UTF-8 text (the presenter's) and the UTF-16 text of the Windows API and its windows.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace varnick::win {

/// Returns the UTF-8 text `text` as UTF-16; invalid bytes become U+FFFD.
std::wstring wide(std::string_view text);
/// Returns the UTF-16 text `text` as UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8(std::wstring_view text);
/// Returns the text (caption) of `window`.
std::wstring windowText(HWND window);

/// Puts the UTF-8 text `text` on the clipboard as Unicode text, lines ended by CR LF. Returns
/// false when the clipboard could not be had.
bool copyToClipboard(HWND owner, std::string_view text);

/// The longest path the dialogs hand back, in UTF-16 units.
inline constexpr DWORD kPathCapacity = 32768;

}  // namespace varnick::win
