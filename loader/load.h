// One load: a file parsed into an image, and the text that says how it went.
#pragma once

#include "quarnel.h"

namespace quarnel {

/// The text of a successful load; every successful load returns this same pointer.
inline constexpr const char* kOk = QUARNEL_OK;

/// Blanks `image` (kImageSize bytes) to 0xFF and loads the file at `path` into it.
/// Returns kOk, a record failure text, or the first error the reader, the lexer or the parser
/// recorded (held in a static buffer until the next load). Every failure beeps, as many times
/// as its LoadFailure says (once for the reader's, lexer's and parser's errors).
/// Lines before a failure stay in the image. Not re-entrant.
const char* loadFile(const char* path, unsigned char* image);

}  // namespace quarnel
