#include <windows.h>

#include "attach.h"
#include "table_resources.h"

// The DLL keeps its own handle at attach, for the resources that hold the loader's tables, and
// makes the image then. Not exported: quarnel.def names the two functions alone.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    quarnel::keepModule(module);
    quarnel::attachImage();
  } else if (reason == DLL_PROCESS_DETACH) {
    quarnel::detachImage();
  }
  return TRUE;
}
