// A build without the hashing and zip libraries: the options that need them are refused.
#include "rom_checks.h"

namespace varnick {

struct RomChecks::State {};

bool romChecksBuilt() { return false; }

RomChecks::RomChecks(bool, std::optional<std::string>) {}

RomChecks::~RomChecks() = default;

bool RomChecks::prepare(std::string* err) {
  *err = "this varnick-split was built without ROM hashes and comparisons";
  return false;
}

std::vector<std::string> RomChecks::warnings() const { return {}; }

bool RomChecks::report(const std::vector<WrittenRom>&, std::ostream&) { return false; }

}  // namespace varnick
