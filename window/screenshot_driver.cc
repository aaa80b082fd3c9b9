// Helper for scripts/screenshot.sh: shows the real window and presses its three split buttons,
// answering their file dialogs with the files given, so a picture shows the result panel.
//   screenshot-driver MAIN_FILE PAGE_HI_FILE SOUND_FILE
// The target directory is the one Tolmar.ini holds.
#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

#include "fake_dialogs.h"
#include "main_window.h"
#include "settings_store.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  if (argc != 4) {
    std::fputs("usage: screenshot-driver MAIN_FILE PAGE_HI_FILE SOUND_FILE\n", stderr);
    return 2;
  }
  varnick::FakeDialogs dialogs;
  for (int i = 1; i < 4; ++i) dialogs.openAnswers.push_back(QString::fromLocal8Bit(argv[i]));
  varnick::SettingsStore settings(varnick::SettingsStore::defaultPath());
  varnick::TForm1 form(dialogs, settings);
  form.show();
  QTimer::singleShot(0, &form, [&form] {
    for (QPushButton* button : {form.Button1, form.Button2, form.Button3}) button->click();
  });
  return QApplication::exec();
}
