// One load: a file parsed into an image, and the text that says how it went.
#pragma once

#include <cstdint>
#include <span>

#include "quarnel.h"

namespace quarnel {

/// The text of a successful load; every successful load returns this same pointer.
inline constexpr const char* kOk = QUARNEL_OK;

/// Blanks `image` (kImageSize bytes) to 0xFF and loads the file at `path` into it.
/// Returns kOk, a record failure text, or the first error the reader, the lexer or the parser
/// recorded (held in a static buffer until the next load). Every failure beeps, as many times
/// as its LoadFailure says (once for the reader's, lexer's and parser's errors).
/// Lines before a failure stay in the image. Not re-entrant.
/// The tables are built at each load from the library's own table images (table_resources.h);
/// one that is missing or damaged fails the load with the kit's table error and one beep.
const char* loadFile(const char* path, unsigned char* image);

/// Where loads take the bytes of table image `id` (kLexerTableResource, kParserTableResource)
/// from: a function that returns them, or nullptr for the library's own (the default).
/// Helper useful for tests that damage a table.
using TableSource = std::span<const std::uint8_t> (*)(int id);
void setTableSource(TableSource source);

}  // namespace quarnel
