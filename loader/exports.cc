// The library's two exported functions and the process-wide image they share.
#include <cstring>
#include <new>

#include "load.h"
#include "pages.h"
#include "quarnel.h"
#include "record_actions.h"
#include "table_resources.h"

#ifdef _WIN32
#include <windows.h>
#endif

#define QUARNEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr const char* kNoImage = "Not enough memory for the 2 MiB image.";

SSPages* imagePages = nullptr;
unsigned char* image = nullptr;

// The image lives from the moment the library is loaded into the process until it is unloaded.
// It is one 2 MiB block of mapped pages, so blanking it first costs one page fault, not 512.
void attach() {
  imagePages = new (std::nothrow) SSPages(quarnel::kImageSize);
  image = imagePages ? imagePages->data() : nullptr;
  if (image) std::memset(image, 0xFF, quarnel::kImageSize);
}

void detach() {
  delete imagePages;
  imagePages = nullptr;
  image = nullptr;
}

#ifndef _WIN32
__attribute__((constructor)) void load() { attach(); }
__attribute__((destructor)) void unload() { detach(); }
#endif

}  // namespace

#ifdef _WIN32
// The DLL keeps its own handle at attach, whose resources hold the loader's tables, and makes
// the image then; not exported (quarnel.def names the two functions alone).
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    quarnel::keepModule(module);
    attach();
  } else if (reason == DLL_PROCESS_DETACH) {
    detach();
  }
  return TRUE;
}
#endif

QUARNEL_EXPORT const char* ParseMotorolaFile(const char* path) {
  if (!image) return kNoImage;
  return quarnel::loadFile(path ? path : "", image);
}

QUARNEL_EXPORT const unsigned char* ReadDataArray(unsigned long address) {
  if (!image || address >= quarnel::kImageSize) return nullptr;
  return image + address;
}
