#include <cerrno>
#include <cstring>

#include "quarnel.h"
#include "system_reason.h"

namespace varnick {

std::string readerErrorReason(long error) {
  if (error <= 0) return {};
  // The reader names a file that is neither regular nor a directory (a device, a FIFO) so.
  if (error == QUARNEL_NOT_REGULAR_FILE) return "not a regular file";
  return std::strerror(static_cast<int>(error));
}

}  // namespace varnick
