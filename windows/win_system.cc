#include "win_system.h"

#include <windows.h>

#include <cerrno>
#include <vector>

namespace sswin {
namespace {

/// Below this many characters every API takes a plain name.
constexpr std::size_t kShortPath = MAX_PATH - 12;

std::wstring fullPath(const std::wstring& path) {
  // Without a buffer the call returns the size with the terminator; the second call returns the
  // length without it. A length of `size` or more means that the full name grew in between, and
  // the path is then returned as given.
  const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::vector<wchar_t> full(size);
  const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  return length == 0 || length >= size ? path : std::wstring(full.data(), length);
}

}  // namespace

std::wstring widePath(std::string_view path) {
  if (path.empty()) return {};
  // The flag makes bytes that are not valid text fail instead of being replaced, so a damaged name
  // cannot turn into another file's name.
  const int size = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                                         nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), wide.data(), size);
  if (wide.size() < kShortPath || wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\")) return wide;
  // The "\\?\" form switches off the system's own clean-up of "..", "/" and relative names, so the
  // name has to be expanded first. The length is then judged again, as a short relative part may
  // have been folded away.
  const std::wstring full = fullPath(wide);
  if (full.size() < kShortPath) return wide;
  // A share loses its two leading backslashes: "\\server\roms" becomes "\\?\UNC\server\roms".
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::string narrowPath(std::wstring_view path) {
  if (path.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0,
                                         nullptr, nullptr);
  if (size <= 0) return {};
  std::string narrow(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, path.data(), static_cast<int>(path.size()), narrow.data(), size, nullptr,
                        nullptr);
  return narrow;
}

bool isDeviceName(const std::wstring& path) {
  if (path.starts_with(L"\\\\.\\")) return true;
  if (path.starts_with(L"\\\\?\\")) return false;  // taken literally: never a device alias
  // The system turns a device name in any folder ("C:\roms\NUL", "COM1.bin") into "\\.\NAME".
  return fullPath(path).starts_with(L"\\\\.\\");
}

std::wstring finalPath(void* handle) {
  // Too small a buffer makes the call return the size it needs, so a `length` above `size` means
  // the name changed between the calls.
  const DWORD size = ::GetFinalPathNameByHandleW(handle, nullptr, 0, FILE_NAME_NORMALIZED);
  if (size == 0) return {};
  std::vector<wchar_t> name(size + 1);
  const DWORD length = ::GetFinalPathNameByHandleW(handle, name.data(), size + 1, FILE_NAME_NORMALIZED);
  return length == 0 || length > size ? std::wstring() : std::wstring(name.data(), length);
}

bool isDanglingLink(const std::wstring& path, unsigned long openError) {
  if (openError != ERROR_FILE_NOT_FOUND && openError != ERROR_PATH_NOT_FOUND) return false;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

int errnoFromSystem(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    // A file that another program holds open is therefore reported as "Permission denied".
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:  // "C:\*.*", say: no such file can exist
      return ENOENT;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case kErrorDirectoryNotSupported:
      return EISDIR;
    default:
      return EIO;
  }
}

std::string systemErrorText(unsigned long error) {
  // The Linux build's words (glibc's), so both builds report alike.
  switch (errnoFromSystem(error)) {
    case ENOENT: return "No such file or directory";
    case EACCES: return "Permission denied";
    case EEXIST: return "File exists";
    case ENOSPC: return "No space left on device";
    case ENAMETOOLONG: return "File name too long";
    case ENOMEM: return "Cannot allocate memory";
    case EISDIR: return "Is a directory";
    case ENOTDIR: return "Not a directory";
    // EIO comes here, so the original Windows number, not the errno, is looked up below.
    default: break;
  }
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // FormatMessageW allocates the buffer itself, and it is released with LocalFree once copied.
  std::wstring words = length > 0 ? std::wstring(text, length) : L"";
  if (text) ::LocalFree(text);
  // System messages end in a full stop and a line break; "The handle is invalid." loses both, so
  // that the words can stand inside a longer message.
  while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' ' ||
                            words.back() == L'.')) {
    words.pop_back();
  }
  // A number the system has no text for still shows, as "system error 12345" for instance.
  return words.empty() ? "system error " + std::to_string(error) : narrowPath(words);
}

}  // namespace sswin
