#include "table_resources.h"

#include <cstddef>

namespace quarnel {

// Written by tablepack from the generated tables (record_table_images.cc in the build tree).
extern const unsigned char kLexerTableImage[];
extern const std::size_t kLexerTableImageSize;
extern const unsigned char kParserTableImage[];
extern const std::size_t kParserTableImageSize;

void keepModule(void*) {}

std::span<const std::uint8_t> tableResource(int id) {
  switch (id) {
    case kLexerTableResource: return {kLexerTableImage, kLexerTableImageSize};
    case kParserTableResource: return {kParserTableImage, kParserTableImageSize};
    default: return {};
  }
}

}  // namespace quarnel
