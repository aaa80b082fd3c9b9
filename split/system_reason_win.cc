#include <windows.h>

#include "system_reason.h"
#include "win_system.h"

namespace varnick {

std::string readerErrorReason(long error) {
  if (error <= 0) return {};
  // The reader names a device (NUL, COM1) or a pipe so.
  if (error == ERROR_INVALID_PARAMETER) return "not a regular file";
  return sswin::systemErrorText(static_cast<unsigned long>(error));
}

}  // namespace varnick
