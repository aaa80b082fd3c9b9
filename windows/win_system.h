// Windows file names and error numbers: the narrow paths the programs and the library are
// given, as the wide names the file API takes; the questions only a Windows name raises; the
// system's error numbers in the words the Linux build uses.
#pragma once

#include <string>
#include <string_view>

namespace sswin {

/// ERROR_DIRECTORY_NOT_SUPPORTED ("An operation is not supported on a directory."), which
/// older SDK headers lack: the error a reader gives for a directory.
inline constexpr unsigned long kErrorDirectoryNotSupported = 336;

/// Returns `path`, read in the process's ANSI code page (UTF-8 for our own programs, whose
/// manifest says so), as a wide name for CreateFileW and its kin. An absolute name too long
/// for the old limit of 260 characters gets the "\\?\" form, which has no such limit; an
/// empty wide name when `path` is not text in that code page.
std::wstring widePath(std::string_view path);

/// Returns `path` in the process's ANSI code page; `?` stands for what it cannot show.
std::string narrowPath(std::wstring_view path);

/// Returns true when `path` names a device (NUL, CON, COM1, LPT1, ... in any folder and with
/// any extension, or a "\\.\" name) rather than a file: such a name opens the device.
bool isDeviceName(const std::wstring& path);

/// Returns the final path of the open `handle` (links and short names resolved), or an empty
/// name when the system cannot tell.
std::wstring finalPath(void* handle);

/// Returns true when `path` is a link (a symbolic link or a junction) to a file or folder that
/// is missing, given `openError`, the error of an open of `path` that followed links: such a
/// link can be seen but not opened.
bool isDanglingLink(const std::wstring& path, unsigned long openError);

/// Returns the errno value that stands for the Windows error `error` (ENOENT for a missing file
/// or folder, EACCES for a denied one, ENOSPC for a full disk, ...), EIO for any other.
int errnoFromSystem(unsigned long error);

/// Returns the words the Linux build shows for the Windows error `error` where there is such
/// an error there ("No such file or directory", "Permission denied", ...), else the system's
/// own text for it.
std::string systemErrorText(unsigned long error);

}  // namespace sswin
