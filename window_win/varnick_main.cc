// Varnick on Windows: the window that splits the board's source files into MAME's ROM files.
#include <windows.h>

#include <objbase.h>

#include <commctrl.h>
#include <shellapi.h>

#include <exception>
#include <string>

#include "dialogs.h"
#include "main_window.h"
#include "presenter.h"
#include "settings_store.h"
#include "text.h"
#include "version.h"

namespace {

constexpr const char* kHelp =
    "Usage: Varnick\n"
    "\n"
    "Opens the window that splits the board's S-record or Intel HEX source files into the 8 KiB "
    "ROM files MAME loads: Target Path chooses their directory, Split, Split MPageHi and Split "
    "Sound each ask for a source file (or take one dropped onto them) and write its ROM files. "
    "The last files and the directory are kept in %APPDATA%\\Tolmar.ini.\n"
    "\n"
    "To split from a command prompt or a makefile, use varnick-split (varnick-split --help).";

void tell(const std::string& text, UINT icon) {
  ::MessageBoxW(nullptr, varnick::win::wide(text).c_str(), varnick::win::wide(varnick::kApplicationTitle).c_str(),
                MB_OK | icon);
}

/// Answers --help and --version in a message box; returns the exit code, or -1 to open the window.
int answerArguments() {
  int count = 0;
  // The first word is the program itself, so arguments start at index 1, and only that one is
  // looked at. If the line cannot be split, the code stays -1 and the window opens.
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  int code = -1;
  if (words != nullptr && count > 1) {
    const std::wstring word = words[1];
    if (word == L"--help" || word == L"-h" || word == L"/?") {
      tell(kHelp, MB_ICONINFORMATION);
      code = 0;
    } else if (word == L"--version") {
      tell(std::string("Varnick ") + VARNICK_VERSION + "\n" + VARNICK_COPYRIGHT, MB_ICONINFORMATION);
      code = 0;
    } else {
      // "-x" is called an option and "file.hex" an argument; either way the exit code is 2.
      tell("Varnick takes no " + std::string(word.starts_with(L"-") ? "option" : "argument") + " '" +
               varnick::win::utf8(word) + "'. Try Varnick --help.",
           MB_ICONERROR);
      code = 2;
    }
  }
  ::LocalFree(words);
  // The words and their pointers are one block, which is why a single LocalFree releases them.
  return code;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show) {
  // Zero and above are final exit codes; -1 goes on to the window.
  if (const int code = answerArguments(); code >= 0) return code;
  // The folder chooser's new style needs the apartment model; the controls their version 6.
  const HRESULT com = ::OleInitialize(nullptr);
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&controls);
  try {
    // The form is given the dialogs and the settings, so both are declared before it and destroyed
    // after it. The try block also ends all three before OLE is closed below.
    varnick::SettingsStore settings(varnick::SettingsStore::defaultPath());
    varnick::win::NativeDialogs dialogs;
    varnick::win::TForm1 form(dialogs, settings);
    form.show(show);
    MSG message{};
    // GetMessageW returns 0 for WM_QUIT and -1 for an error; comparing with 0 ends the loop on
    // both.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
      // The form sees each message first; one it reports as handled must not be dispatched again.
      if (form.translate(message)) continue;
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  } catch (const std::exception& error) {
    tell(varnick::errorBoxText(error.what()), MB_ICONERROR);
  }
  // Each successful OleInitialize, S_FALSE included, needs one OleUninitialize; a failed one must
  // have none.
  if (SUCCEEDED(com)) ::OleUninitialize();
  return 0;
}
