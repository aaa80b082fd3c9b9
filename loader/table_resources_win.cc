#include "table_resources.h"

#include <windows.h>

namespace quarnel {
namespace {

HMODULE tableModule = nullptr;

/// Returns the module that holds this code: the DLL, or a program that links the loader in.
HMODULE ownModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&tableModule), &module);
  return module;
}

}  // namespace

void keepModule(void* module) { tableModule = static_cast<HMODULE>(module); }

// A resource stays mapped with its module, so the bytes need no copy and no release.
std::span<const std::uint8_t> tableResource(int id) {
  const HMODULE module = tableModule ? tableModule : ownModule();
  const HRSRC found = module ? FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10) /* RT_RCDATA */) : nullptr;
  const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return {};
  return {static_cast<const std::uint8_t*>(bytes), SizeofResource(module, found)};
}

}  // namespace quarnel
