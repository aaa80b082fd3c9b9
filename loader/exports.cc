// Placeholder until the loader lands: keeps the exported interface linkable.
#include "quarnel.h"

#include <cstring>
#include <vector>

namespace {
std::vector<unsigned char> image(0x200000, 0xFF);
}

extern "C" __attribute__((visibility("default"))) const char* ParseMotorolaFile(const char*) {
  std::memset(image.data(), 0xFF, image.size());
  return "Parse error.";
}

extern "C" __attribute__((visibility("default"))) const unsigned char* ReadDataArray(unsigned long address) {
  return address <= 0x1FFFFF ? image.data() + address : nullptr;
}
