// A build without the hashing and zip libraries: the window lists no ROM marks.
#include "rom_marks.h"

namespace varnick {

bool romMarksBuilt() { return false; }

std::vector<RomMark> romMarks(const std::string&, const std::string&, NamesChoice) { return {}; }

}  // namespace varnick
