// Varnick: the window that splits the board's source files into MAME's ROM files.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "dialogs.h"
#include "main_window.h"
#include "settings_store.h"
#include "standard_output.h"
#include "stop_signals.h"
#include "version.h"

namespace {

constexpr const char* kHelp =
    "Usage: Varnick [Qt options]\n"
    "\n"
    "Opens the window that splits the board's S-record or Intel HEX source files\n"
    "into the 8 KiB ROM files MAME loads: Target Path chooses their directory,\n"
    "Split, Split MPageHi and Split Sound each ask for a source file (or take one\n"
    "dropped onto them) and write its ROM files. The last files and the directory\n"
    "are kept in $XDG_CONFIG_HOME/Tolmar.ini.\n"
    "\n"
    "  -h, --help     shows this text\n"
    "      --version  shows the version\n"
    "Other options are Qt's own, such as -platform NAME; Varnick takes no file\n"
    "names.\n"
    "\n"
    "The window needs a display. To split from a terminal or a makefile, use\n"
    "varnick-split (varnick-split --help).\n";

constexpr const char* kNoWindow =
    "Varnick: cannot open a window (%s); to split without one, use varnick-split (see "
    "varnick-split --help)\n";

bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

/// Returns true when Qt will look for a desktop display: no other platform was asked for.
bool wantsDisplay(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0 || std::strncmp(argv[i], "-platform=", 10) == 0) return false;
  return !isSet("QT_QPA_PLATFORM");
}

// What Qt says while it connects to the display; told in the one line when that fails.
std::string startMessages;

/// Returns a usage error for the first argument left after Qt took its own options, or an
/// empty text when none is left.
std::string leftOverArgument(int argc, char** argv) {
  if (argc < 2) return {};
  const std::string word = argv[1];
  if (word.size() > 1 && word[0] == '-') return "unknown option '" + word + "'";
  return "unexpected argument '" + word + "'";
}

/// Holds Qt's messages back while the application starts; a fatal one (no display could be
/// opened) ends the program with one line naming the command-line splitter, instead of an
/// abort and its core dump.
void startupMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  const std::string text = message.toLocal8Bit().toStdString();
  if (type != QtFatalMsg) {
    startMessages += text + "\n";
    return;
  }
  std::string first = startMessages.empty() ? text : startMessages.substr(0, startMessages.find('\n'));
  first.erase(first.find_last_not_of(' ') + 1);
  // Qt names the display it tried at the end; with none set the name is empty.
  const std::string tried = "could not connect to display";
  if (first.size() >= tried.size() && first.compare(first.size() - tried.size(), tried.size(), tried) == 0)
    first += ": no display name, DISPLAY is not set";
  std::fprintf(stderr, kNoWindow, first.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

int main(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--help" || word == "-h") {
      std::fputs(kHelp, stdout);
      return quarnel::finishStandardOutput("Varnick") ? 0 : 1;
    }
    if (word == "--version") {
      std::printf("Varnick %s\n%s\n", VARNICK_VERSION, VARNICK_COPYRIGHT);
      return quarnel::finishStandardOutput("Varnick") ? 0 : 1;
    }
  }
  if (wantsDisplay(argc, argv) && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) {
    std::fprintf(stderr, kNoWindow, "no display: DISPLAY and WAYLAND_DISPLAY are not set");
    return 1;
  }

  const QtMessageHandler previous = qInstallMessageHandler(startupMessage);
  QApplication application(argc, argv);
  qInstallMessageHandler(previous);
  if (const std::string error = leftOverArgument(argc, argv); !error.empty()) {
    std::fprintf(stderr, "Varnick: %s\nTry 'Varnick --help'.\n", error.c_str());
    return 2;
  }
  std::fputs(startMessages.c_str(), stderr);  // warnings of a start that worked

  QApplication::setApplicationName(QStringLiteral("Varnick"));
  QApplication::setApplicationVersion(QStringLiteral(VARNICK_VERSION));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/varnick.svg")));
  // Ties the window to varnick.desktop, whose name the desktop's task bar and menu show.
  QGuiApplication::setDesktopFileName(QStringLiteral("varnick"));
  // Ctrl-C and SIGTERM close the window, which ends the emulator it started.
  varnick::quitOnStopSignals();

  varnick::QtDialogs dialogs;
  try {
    varnick::SettingsStore settings(varnick::SettingsStore::defaultPath());
    varnick::TForm1 Form1(dialogs, settings);
    Form1.show();
    QApplication::exec();
  } catch (const std::exception& error) {
    varnick::showException(dialogs, nullptr, QString::fromUtf8(error.what()));
  }
  return 0;
}
