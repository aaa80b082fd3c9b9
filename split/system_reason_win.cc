#include <windows.h>

#include "quarnel.h"
#include "system_reason.h"
#include "win_system.h"

namespace varnick {

std::string readerErrorReason(long error) {
  if (error <= 0) return {};
  // The reader names a device (NUL, COM1) or a pipe so.
  if (error == QUARNEL_NOT_REGULAR_FILE) return "not a regular file";
  return sswin::systemErrorText(static_cast<unsigned long>(error));
}

}  // namespace varnick
