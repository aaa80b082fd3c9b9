// Varnick: the window that splits the board's source files into MAME's ROM files.
#include <QApplication>

#include <exception>

#include "dialogs.h"
#include "main_window.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Varnick"));
  // Ties the window to varnick.desktop, whose name the desktop's task bar and menu show.
  QGuiApplication::setDesktopFileName(QStringLiteral("varnick"));

  varnick::QtDialogs dialogs;
  try {
    varnick::TForm1 Form1(dialogs);
    Form1.show();
    QApplication::exec();
  } catch (const std::exception& error) {
    varnick::showException(dialogs, nullptr, QString::fromUtf8(error.what()));
  }
  return 0;
}
