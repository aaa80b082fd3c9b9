// Plain words for the loader's answers, shown beside its exact text.
#pragma once

#include <string>

namespace varnick {

/// Returns what `loaderMessage` means for a person, in a few words, or an empty string when
/// there is nothing to add ("OK", or a text of which nothing more is known). The loader's own
/// text is never changed: callers show this beside it.
/// "SSLex0101e: Error opening file, /a/b.s19, 2" gives "No such file or directory".
std::string explainLoaderMessage(const std::string& loaderMessage);

/// Returns the explanation above, led by "line 5: " when the failure's `line` is known
/// (failingLine() gives it; 0 when not) and the explanation does not name its line already.
std::string explainLoaderMessage(const std::string& loaderMessage, long line);

}  // namespace varnick
