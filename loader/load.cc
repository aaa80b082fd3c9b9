#include "load.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <new>

#include "beep.h"
#include "lex.h"
#include "lex_file_consumer.h"
#include "record_actions.h"
#include "table_image.h"
#include "table_resources.h"
#include "yacc.h"

// The answers quarnel.h names for callers are the texts the kit and the actions give.
static_assert(std::string_view(QUARNEL_OK) == "OK");
static_assert(kSSLexNotRegularFile == QUARNEL_NOT_REGULAR_FILE);

namespace quarnel {
namespace {

constexpr const char* kOutOfMemory = "Not enough memory to load the file.";

/// Holds the text of a runtime error until the next load.
char errorMessage[SSErrorRecord::kMaxLength + 1];

/// Returns the text of the first error among `records`, or nullptr when none failed.
const char* firstError(std::initializer_list<const SSErrorRecord*> records) {
  for (const SSErrorRecord* record : records) {
    if (record->failed()) {
      const std::string_view text = SSCutUtf8(record->text(), sizeof errorMessage - 1);
      text.copy(errorMessage, text.size());
      errorMessage[text.size()] = '\0';
      return errorMessage;
    }
  }
  return nullptr;
}

TableSource tableSource = tableResource;

/// Sounds `beeps` beeps and returns `text`.
const char* failed(const char* text, unsigned beeps = 1) {
  for (unsigned i = 0; i < beeps; ++i) beep();
  return text;
}

}  // namespace

const char* loadFile(const char* path, unsigned char* image) {
  std::memset(image, 0xFF, kImageSize);
  // Runtime errors are recorded in the object that found them and looked at after the parse.
  SSExceptionInfo::instance().setThrow(false);
  try {
    // The tables are read in place from the library's own images, each checked before use.
    const SSYaccTableImage parserImage(tableSource(kParserTableResource), "2");
    const SSLexTableImage lexImage(tableSource(kLexerTableResource), "1");
    const SSYaccTable parserTable(parserImage.data());
    const SSLexTable lexTable(lexImage.data());
    const SSLexFileConsumer reader(path);
    SSLex lexer(reader, lexTable);
    AYaccClass parser(lexer, parserTable, image);
    parser.parse();
    const char* error = firstError({&parserImage.error(), &lexImage.error(), &parserTable.error(),
                                    &lexTable.error(), &reader.error(), &lexer.error(), &parser.error()});
    return error ? failed(error) : kOk;
  } catch (const LoadFailure& failure) {
    return failed(failure.text, failure.beeps);
  } catch (const std::bad_alloc&) {
    return failed(kOutOfMemory);
  }
}

void setTableSource(TableSource source) { tableSource = source ? source : tableResource; }

}  // namespace quarnel
