/*
 * Answers with Windows system error numbers, the directory one as a literal.
 */
#include <windows.h>

#include "system_numbers.h"

namespace test_support {

long directoryErrorNumber() { return 336; }  // ERROR_DIRECTORY_NOT_SUPPORTED

long missingFileErrorNumber() { return ERROR_FILE_NOT_FOUND; }

}  // namespace test_support
