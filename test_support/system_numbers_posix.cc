/*
 * Answers with the errno constants that <cerrno> defines for the platform.
 */
#include <cerrno>

#include "system_numbers.h"

namespace test_support {

long directoryErrorNumber() { return EISDIR; }

long missingFileErrorNumber() { return ENOENT; }

}  // namespace test_support
