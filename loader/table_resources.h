// The record tables the library carries as images of its own: resources 1 and 2 of type
// RT_RCDATA of quarnel.dll on Windows, read-only data of libquarnel.so on Linux.
#pragma once

#include <cstdint>
#include <span>

namespace quarnel {

inline constexpr int kLexerTableResource = 1;
inline constexpr int kParserTableResource = 2;

/// Keeps the handle of the module whose resources tableResource() reads: on Windows the DLL's,
/// given at DLL_PROCESS_ATTACH. Without one, the module holding this code is found by itself
/// (a program linked with the loader statically). Nothing to keep on Linux.
void keepModule(void* module);

/// Returns the bytes of table resource `id` in place, without copying them; empty when the
/// module has no such resource.
std::span<const std::uint8_t> tableResource(int id);

}  // namespace quarnel
