// UTF-8 text (the presenter's) and the UTF-16 text of the Windows API.
#pragma once

#include <string>
#include <string_view>

namespace varnick::win {

/// Returns the UTF-8 text `text` as UTF-16; invalid bytes become U+FFFD.
std::wstring wide(std::string_view text);
/// Returns the UTF-16 text `text` as UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8(std::wstring_view text);

}  // namespace varnick::win
