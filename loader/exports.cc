// The library's two exported functions and the process-wide image they share.
#include <cstring>
#include <new>

#include "attach.h"
#include "load.h"
#include "pages.h"
#include "quarnel.h"
#include "record_actions.h"

#define QUARNEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char* kNoImage = "Not enough memory for the 2 MiB image.";

SSPages* imagePages = nullptr;
unsigned char* image = nullptr;

}  // namespace

// The image lives from the moment the library is loaded into the process until it is unloaded
// (attach_posix.cc, attach_win.cc). It is one 2 MiB block of mapped pages, so blanking it first
// costs one page fault, not 512.
void quarnel::attachImage() {
  imagePages = new (std::nothrow) SSPages(quarnel::kImageSize);
  image = imagePages ? imagePages->data() : nullptr;
  if (image) std::memset(image, 0xFF, quarnel::kImageSize);
}

void quarnel::detachImage() {
  delete imagePages;
  imagePages = nullptr;
  image = nullptr;
}

QUARNEL_EXPORT const char* ParseMotorolaFile(const char* path) {
  if (!image) return kNoImage;
  return quarnel::loadFile(path ? path : "", image);
}

QUARNEL_EXPORT const unsigned char* ReadDataArray(unsigned long address) {
  if (!image || address >= quarnel::kImageSize) return nullptr;
  return image + address;
}
