#include "load.h"

#include <cstring>
#include <new>

#include "beep.h"
#include "lex.h"
#include "lex_file_consumer.h"
#include "record_actions.h"
#include "record_grammar_table.h"
#include "record_tokens_table.h"
#include "yacc.h"

namespace quarnel {
namespace {

constexpr const char* kOutOfMemory = "Not enough memory to load the file.";

/// Holds the text of a runtime error until the next load.
char errorMessage[SSErrorRecord::kMaxLength + 1];

/// Returns the text of the first error among `records`, or nullptr when none failed.
const char* firstError(std::initializer_list<const SSErrorRecord*> records) {
  for (const SSErrorRecord* record : records) {
    if (record->failed()) {
      std::strncpy(errorMessage, record->text().c_str(), sizeof errorMessage - 1);
      errorMessage[sizeof errorMessage - 1] = '\0';
      return errorMessage;
    }
  }
  return nullptr;
}

const char* failed(const char* text) {
  beep();
  return text;
}

}  // namespace

const char* loadFile(const char* path, unsigned char* image) {
  std::memset(image, 0xFF, kImageSize);
  // Runtime errors are recorded in the object that found them and looked at after the parse.
  SSExceptionInfo::instance().setThrow(false);
  try {
    const SSYaccTable parserTable(recordParseTable);
    const SSLexTable lexTable(recordLexTable);
    const SSLexFileConsumer reader(path);
    SSLex lexer(reader, lexTable);
    AYaccClass parser(lexer, parserTable);
    parser.setImage(image);
    parser.parse();
    const char* error = firstError({&parserTable.error(), &lexTable.error(), &reader.error(),
                                    &lexer.error(), &parser.error()});
    return error ? failed(error) : kOk;
  } catch (const LoadFailure& failure) {
    return failed(failure.text);
  } catch (const std::bad_alloc&) {
    return failed(kOutOfMemory);
  }
}

}  // namespace quarnel
