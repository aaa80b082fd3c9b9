// A build without libzip reads no zip archive: a ROM set's zip beside a folder is not looked at.
#include "rom_names.h"

namespace varnick {

std::vector<std::string> zipEntryNames(const std::string&) { return {}; }

}  // namespace varnick
