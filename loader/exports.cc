// The library's two exported functions and the process-wide image they share.
#include <cstdlib>
#include <cstring>

#include "load.h"
#include "quarnel.h"
#include "record_actions.h"

#define QUARNEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char* kNoImage = "Not enough memory for the 2 MiB image.";

unsigned char* image = nullptr;

// The image lives from the moment the library is loaded into the process until it is unloaded.
__attribute__((constructor)) void attach() {
  image = static_cast<unsigned char*>(std::malloc(quarnel::kImageSize));
  if (image) std::memset(image, 0xFF, quarnel::kImageSize);
}

__attribute__((destructor)) void detach() {
  std::free(image);
  image = nullptr;
}

}  // namespace

QUARNEL_EXPORT const char* ParseMotorolaFile(const char* path) {
  if (!image) return kNoImage;
  return quarnel::loadFile(path ? path : "", image);
}

QUARNEL_EXPORT const unsigned char* ReadDataArray(unsigned long address) {
  if (!image || address >= quarnel::kImageSize) return nullptr;
  return image + address;
}
