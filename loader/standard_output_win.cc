#include <windows.h>

#include "standard_output.h"

namespace quarnel {

bool standardOutputReaderGone() {
  // A pipe whose reading end was closed refuses writes with ERROR_NO_DATA ("The pipe is being
  // closed"), which the C library reports as EINVAL rather than EPIPE.
  return ::GetLastError() == ERROR_NO_DATA;
}

}  // namespace quarnel
