/*
 * Drives the real window with mouse clicks while FakeDialogs answers in place of a person, then
 * checks the labels, the stored settings, the files on disk and the questions the fake recorded. A
 * fresh temporary directory holds the settings and ROM files of each test, and the window and the
 * helpers find the same settings file through XDG_CONFIG_HOME. Settings must be written before
 * form.show(), because the window reads its target directory then, and answers must be queued
 * before the click that asks for them.
 */
#include "main_window.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fake_dialogs.h"
#include "settings_store.h"
#include "test_support.h"

using varnick::FakeDialogs;
using varnick::SettingsStore;
using varnick::TForm1;

namespace {

// Spelled out here instead of taken from the program, so a changed section name in the stored file
// makes the tests fail.
const char kSection[] = "Settings";
// Passed as the default when reading, which lets a test tell a key that was never written from one
// with a value.
const char kUnset[] = "<unset>";

/// Returns an S-record source with one S1 record that puts `data` at `address`.
QByteArray sRecordSource(std::uint16_t address, const std::vector<std::uint8_t>& data,
                  bool wrongChecksum = false) {
  // An S1 record has a two-byte address, which is why the parameter is 16 bits wide.
  std::string record = varnick::testing::S1Record(address, data);
  if (wrongChecksum) record = varnick::testing::WithWrongChecksum(record);
  // The end record stays valid even with wrongChecksum: its bytes 03 + 00 + 00 add up to 03, whose
  // ones' complement is FC. Only the data record can then be the cause of a rejection.
  return QByteArray::fromStdString(record + "S9030000FC\n");
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  // A file that cannot be opened gives the same empty result as an empty one, so compare with
  // contents that are not empty.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // A short write counts as failure. The file is closed on return, so the window finds all the
  // bytes when it loads them.
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

std::string readSetting(const char* key) {
  // Makes a new store for each call, so the value comes from the file the window wrote and the
  // path follows the current environment.
  return SettingsStore(SettingsStore::defaultPath()).ReadString(kSection, key, kUnset);
}

void writeSetting(const char* key, const QString& value) {
  SettingsStore(SettingsStore::defaultPath()).WriteString(kSection, key, value.toStdString());
}

QPushButton* button(TForm1& form, int number) {
  // Looks the button up by object name, so number 3 finds "Button3". This lets a data row choose
  // its button by a plain int.
  return form.findChild<QPushButton*>(QStringLiteral("Button%1").arg(number));
}

}  // namespace

// Qt Test runs the private slots as tests, with init before and cleanup after each data row. A
// slot whose name ends in _data fills the table for the test of the same name and is not a test
// itself.
class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Every test gets its own configuration directory and its own files.
  void init() {
    work_ = std::make_unique<QTemporaryDir>();
    // When a check in init fails, Qt Test skips the test function, so no test runs without its
    // directories.
    QVERIFY(work_->isValid());
    QVERIFY(QDir(work_->path()).mkpath("config"));
    QVERIFY(QDir(work_->path()).mkpath("roms"));
    // Has to be set before a window or helper opens a store, or the test would touch the settings
    // of the person running it.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path("config")));
  }
  // Deletes the directory with all its files. The form is a local of the test function and is
  // already gone by now.
  void cleanup() { work_.reset(); }

  // Buttons stand exactly where designed; labels start where designed and are as wide as
  // their text needs, and the window is wide enough to show them whole.
  void controlsAreLaidOutAsDesigned_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    // For labels, only the top left corner and the least height are taken from the rectangle; its
    // width is not compared, since it depends on the system's font.
    QTest::newRow("Label1") << "Label1" << QRect(8, 8, 305, 13) << "";
    QTest::newRow("Label2") << "Label2" << QRect(160, 40, 120, 13) << "Set path to MAME ROMs";
    QTest::newRow("Label3") << "Label3" << QRect(160, 72, 119, 13) << "Load main code S record";
    QTest::newRow("Label4") << "Label4" << QRect(160, 104, 145, 13)
                            << "Load 0x6000 page Hi S record";
    QTest::newRow("Label5") << "Label5" << QRect(160, 152, 126, 13) << "Load sound code S record";
    QTest::newRow("Button4") << "Button4" << QRect(32, 32, 113, 25) << "Target Path";
    QTest::newRow("Button1") << "Button1" << QRect(29, 64, 113, 25) << "Split";
    QTest::newRow("Button2") << "Button2" << QRect(29, 96, 113, 25) << "Split MPageHi";
    QTest::newRow("Button3") << "Button3" << QRect(29, 144, 113, 25) << "Split Sound";
    QTest::newRow("StatusLabel") << "StatusLabel" << QRect(8, 184, 305, 13) << "";
  }
  void controlsAreLaidOutAsDesigned() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    FakeDialogs dialogs;
    TForm1 form(dialogs);
    auto* control = form.findChild<QWidget*>(name);
    QVERIFY(control);
    if (auto* push = qobject_cast<QPushButton*>(control)) {
      QCOMPARE(push->text(), caption);
      QCOMPARE(control->geometry(), geometry);
      // Buttons are done here, with their geometry matched exactly; the label checks below would
      // fail on them.
      return;
    }
    auto* label = qobject_cast<QLabel*>(control);
    QVERIFY(label);
    QCOMPARE(label->text(), caption);
    QCOMPARE(label->pos(), geometry.topLeft());
    // The labels with a caption are resized to their text, so a tall font may make them higher
    // than 13 pixels.
    QVERIFY(label->height() >= geometry.height());
    if (caption.isEmpty()) {  // the full-width lines: all but the design's margin
      // The margin is 316 - 305 = 11, written as a number so that a change to the window's own
      // constants shows up here.
      QCOMPARE(label->width(), form.width() - 11);
    } else {
      QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(caption));
      // right() is the last pixel inside the label, so being less than the width means the label
      // lies wholly in the window.
      QVERIFY(label->geometry().right() < form.width());
    }
  }

  void windowIsAFixedDialogCentredOnScreen() {
    FakeDialogs dialogs;
    TForm1 form(dialogs);
    form.show();
    QCOMPARE(form.windowTitle(), QStringLiteral("Nebulon ROM file splitter"));
    // Equal limits are what make the window impossible to resize.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    // A wide system font may widen the window beyond the design's 316, but its height is fixed:
    // 199 + 13 = 212.
    QVERIFY(form.width() >= 316);
    QCOMPARE(form.height(), 212);
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(form.font().pixelSize(), 11);
    QVERIFY((form.Label1->alignment() & Qt::AlignHCenter) != 0);
    // Centred before the window manager adds its frame: off by the frame's width at most.
    const QPoint offset =
        form.frameGeometry().center() - form.screen()->availableGeometry().center();
    QVERIFY2(std::abs(offset.x()) <= 3 && std::abs(offset.y()) <= 3, "window is not centred");

    // The buttons take the focus in the order Split, Split MPageHi, Split Sound, Target Path.
    QList<QWidget*> order;
    // The focus chain is a ring that also holds the labels and the window itself, so widgets
    // without tab focus are passed over. If a button were missing from the chain, the walk would
    // come round to Button1 again and the comparison would fail.
    for (QWidget* w = form.Button1; order.size() < 4; w = w->nextInFocusChain())
      if (w->focusPolicy() & Qt::TabFocus) order << w;
    QCOMPARE(order, (QList<QWidget*>{form.Button1, form.Button2, form.Button3, form.Button4}));
  }

  void formShowReadsLastTargetDir_data() {
    QTest::addColumn<QString>("stored");  // empty: no settings file
    QTest::newRow("first run") << "";
    QTest::newRow("stored") << "/srv/mame/roms/board";
    // 300 characters cannot fit in the label at this font size, so this row reaches the shortened
    // form.
    QTest::newRow("long") << QStringLiteral("/srv/%1/roms").arg(QString(300, u'x'));
  }
  void formShowReadsLastTargetDir() {
    QFETCH(QString, stored);
    if (!stored.isEmpty()) writeSetting("LastTargetDir", stored);
    const QString expected =
        stored.isEmpty() ? QString::fromStdString(varnick::defaultTargetDirectory()) : stored;
    FakeDialogs dialogs;
    TForm1 form(dialogs);
    form.show();
    QCOMPARE(QString::fromStdString(form.targetDirectory()), expected);
    // The label shows the whole directory, or a shortened form with the whole one as tooltip.
    const QString shown = form.Label1->text();
    // The default directory of the first row may or may not fit, so both forms are accepted, each
    // with its own rule for the tooltip.
    QVERIFY(shown == expected ? form.Label1->toolTip().isEmpty()
                              : form.Label1->toolTip() == expected && shown.contains(u'…'));
    QVERIFY(form.statusText().isEmpty());
  }

  // Each split button's whole path: its dialog, its key in Tolmar.ini, its ROM files.
  void splitButton_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("key");
    QTest::addColumn<unsigned>("address");
    QTest::addColumn<QStringList>("romFiles");
    QTest::addColumn<QString>("checkedFile");
    QTest::addColumn<int>("checkedOffset");
    QTest::addColumn<QString>("answer");  // "chosen", "cancelled" or "missing"
    // Listed in the order the splitter writes them, with the paged ROM first.
    const QStringList mainFiles{"136021.214", "136021.102", "136021.203", "136021.104",
                                "136021.206"};
    const QStringList soundFiles{"136021.107", "136021.208"};
    // Three answers for three buttons make nine rows.
    for (const char* answer : {"chosen", "cancelled", "missing"}) {
      QTest::addRow("Split, %s", answer)
          << 1 << "LastDir" << 0x8000u << mainFiles << "136021.102" << 0 << answer;
      // The high page is the second 8 KiB of 136021.214, so bytes loaded at 0x6000 are expected at
      // file offset 8192 and not at 0.
      QTest::addRow("Split MPageHi, %s", answer)
          << 2 << "LastDirHi" << 0x6000u << QStringList{"136021.214"} << "136021.214" << 8192
          << answer;
      QTest::addRow("Split Sound, %s", answer)
          << 3 << "LastDirSound" << 0x4000u << soundFiles << "136021.107" << 0 << answer;
    }
  }
  void splitButton() {
    QFETCH(int, number);
    QFETCH(QString, key);
    QFETCH(unsigned, address);
    QFETCH(QStringList, romFiles);
    QFETCH(QString, checkedFile);
    QFETCH(int, checkedOffset);
    QFETCH(QString, answer);
    const std::vector<std::uint8_t> bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    const QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    const QString source = path("code.s19");
    QVERIFY(writeFile(source, sRecordSource(static_cast<std::uint16_t>(address), bytes)));
    writeSetting("LastTargetDir", path("roms"));

    FakeDialogs dialogs;
    // For "cancelled" nothing is queued, and the checks below expect the window to take that as a
    // cancelled dialog.
    if (answer == u"chosen") dialogs.openAnswers.push_back(source);
    if (answer == u"missing") dialogs.openAnswers.push_back(path("missing.s19"));
    TForm1 form(dialogs);
    form.show();
    QTest::mouseClick(button(form, number), Qt::LeftButton);

    QCOMPARE(dialogs.openRequests.size(), 1u);
    // Nothing is stored under this button's key yet, so the dialog must be preset with the default
    // pattern.
    QCOMPARE(dialogs.openRequests[0].fileName,
             QString::fromStdString(varnick::defaultSourcePattern()));
    QCOMPARE(dialogs.openRequests[0].nameFilters,
             (QStringList{"PIC (*.S19 *hex)", "All Files (*)"}));
    // A file that is missing is an ordinary result for the status line, not an exception, so the
    // error box stays unused in all three cases.
    QVERIFY(dialogs.errors.empty());
    const QByteArray keyName = key.toLatin1();
    const QStringList written = QDir(path("roms")).entryList(QDir::Files, QDir::Name);

    if (answer == u"cancelled") {
      QCOMPARE(readSetting(keyName.constData()), std::string(kUnset));
      QVERIFY(written.isEmpty());
      QVERIFY(form.statusText().isEmpty());
    } else if (answer == u"missing") {
      // The name is stored although the load fails, because runSplitButton writes the key before
      // it splits.
      QCOMPARE(readSetting(keyName.constData()), path("missing.s19").toStdString());
      QVERIFY(written.isEmpty());
      QVERIFY(form.statusText().startsWith(QStringLiteral("missing.s19: ")));
    } else {
      QCOMPARE(readSetting(keyName.constData()), source.toStdString());
      QStringList expected = romFiles;
      // The directory listing comes sorted by name, while romFiles begins with 136021.214.
      expected.sort();
      // Comparing the whole list also shows that the split left no other visible file in the
      // target.
      QCOMPARE(written, expected);
      const QByteArray rom = readFile(path("roms/" + checkedFile));
      QCOMPARE(rom.mid(checkedOffset, data.size()), data);
      // The byte after the eight loaded ones was set by no record and must read 0xFF; for the high
      // page that is offset 8192 + 8 = 8200. The cast is needed because at() returns char, which
      // may be signed.
      QCOMPARE(rom.at(checkedOffset + data.size()), char(0xFF));
      QVERIFY(form.statusText().startsWith(QStringLiteral("code.s19: ")));
      // Checks the whole text, since the label may show only its beginning.
      for (const QString& file : romFiles) QVERIFY(form.statusText().contains(file));
      // The tooltip must be empty exactly when the label shows the text in full.
      QCOMPARE(form.StatusLabel->toolTip().isEmpty(), form.StatusLabel->text() == form.statusText());
      QVERIFY(form.StatusLabel->palette().color(QPalette::WindowText) != QColor(Qt::darkRed));
    }
  }

  // A rejected file changes no ROM file, says why, and is the preset of the next dialog.
  void rejectedFileIsRememberedAndWritesNothing() {
    const QString source = path("bad.s19");
    QVERIFY(writeFile(source, sRecordSource(0x8000, {0x01, 0x02}, /*wrongChecksum=*/true)));
    writeSetting("LastTargetDir", path("roms"));
    // A good load would replace this file, so finding the old bytes afterwards proves the rejected
    // one wrote nothing.
    const QByteArray old(8192, 'x');
    QVERIFY(writeFile(path("roms/136021.102"), old));

    FakeDialogs dialogs;
    // The first click gets the bad file; the second is cancelled and serves only to record what
    // the dialog was preset with.
    dialogs.openAnswers = {source, std::nullopt};
    TForm1 form(dialogs);
    form.show();
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    // Kept before the second click, so the last check can tell whether cancelling altered the
    // status.
    const QString status = form.statusText();
    QTest::mouseClick(form.Button1, Qt::LeftButton);

    QCOMPARE(readFile(path("roms/136021.102")), old);
    QCOMPARE(QDir(path("roms")).entryList(QDir::Files), QStringList{"136021.102"});
    // "bad.s19: " is 9 characters long, so a longer status means that a reason follows the name.
    QVERIFY2(status.startsWith(QStringLiteral("bad.s19: ")) && status.size() > 9,
             qPrintable(status));
    // The ROM file names begin with 136021, so none may be reported, either as written or as
    // failed.
    QVERIFY(!status.contains(QStringLiteral("136021")));
    QCOMPARE(dialogs.openRequests.size(), 2u);
    QCOMPARE(dialogs.openRequests[1].fileName, source);
    QCOMPARE(form.statusText(), status);  // the cancelled second dialog changed nothing
  }

  // A target that cannot take files: the status line says which files were not written.
  void unusableTargetIsReported() {
    const QString source = path("code.s19");
    QVERIFY(writeFile(source, sRecordSource(0x4000, {0x42})));
    // This directory is never made, so the source loads but no file can be written.
    const QString target = path("roms/missing");
    writeSetting("LastTargetDir", target);

    FakeDialogs dialogs;
    dialogs.openAnswers = {source};
    TForm1 form(dialogs);
    form.show();
    QTest::mouseClick(form.Button3, Qt::LeftButton);

    // A second splitter given the same input supplies the expected words, which include the
    // system's own error text. The click changed nothing on disk, so both meet the same
    // conditions.
    varnick::RomSplitter oracle;
    const varnick::SplitResult expected =
        oracle.SplitSound(source.toStdString(), target.toStdString());
    // Makes sure that the failure under test is the target's and not the loader's.
    QVERIFY(expected.loaded() && !expected.complete());
    QCOMPARE(form.statusText(), "code.s19: " + QString::fromStdString(expected.summary()));
    QCOMPARE(form.StatusLabel->palette().color(QPalette::WindowText), QColor(Qt::darkRed));
    // A split must not create the directory it was told to write into.
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(dialogs.errors.empty());
  }

  // "Target Path": the chosen directory is stored, shown and used by the next split at once.
  void targetPathChoosesTarget_data() {
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<bool>("oldTargetExists");
    QTest::newRow("chosen") << true << false;
    QTest::newRow("chosen, from existing target") << true << true;
    QTest::newRow("cancelled") << false << false;
  }
  void targetPathChoosesTarget() {
    QFETCH(bool, chosen);
    QFETCH(bool, oldTargetExists);
    // "nowhere" does not exist, which makes the directory dialog start at the home directory.
    const QString oldTarget = oldTargetExists ? path("roms") : path("nowhere");
    writeSetting("LastTargetDir", oldTarget);
    const QString newTarget = path("new/roms");
    QVERIFY(QDir().mkpath(newTarget));
    const QString source = path("sound.s19");
    // Data at 0x4000 lands in 136021.107, the file looked for at the end.
    QVERIFY(writeFile(source, sRecordSource(0x4000, {0x42})));

    FakeDialogs dialogs;
    dialogs.directoryAnswers = {chosen ? std::optional(newTarget) : std::nullopt};
    dialogs.openAnswers = {source};
    TForm1 form(dialogs);
    form.show();
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    // The split runs in the cancelled row too, where it must still aim at the old target and leave
    // the new one empty.
    QTest::mouseClick(form.Button3, Qt::LeftButton);

    QCOMPARE(dialogs.directoryStarts, QStringList{oldTargetExists ? oldTarget : QDir::homePath()});
    const QString target = chosen ? newTarget : oldTarget;
    QCOMPARE(readSetting("LastTargetDir"), target.toStdString());
    QCOMPARE(form.Label1->text(), target);
    QCOMPARE(QString::fromStdString(form.targetDirectory()), target);
    QCOMPARE(QFileInfo::exists(newTarget + "/136021.107"), chosen);
    QVERIFY(dialogs.errors.empty());
  }

  // A settings file that cannot be written ends the action with the error box; the window
  // goes on running.
  void failedSettingsWriteShowsErrorBox_data() {
    QTest::addColumn<int>("number");
    // All four buttons store a setting before they do anything else with the answer, so one test
    // body fits them all.
    for (int number = 1; number <= 4; ++number) QTest::addRow("Button%d", number) << number;
  }
  void failedSettingsWriteShowsErrorBox() {
    QFETCH(int, number);
    // Running as root, permission bits stop no write; a path through a regular file does.
    QVERIFY(writeFile(path("config-file"), "not a directory"));
    // Replaces the path set by init, so that the settings file would have to lie below a regular
    // file.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path("config-file")));
    const QString source = path("code.s19");
    QVERIFY(writeFile(source, sRecordSource(0x8000, {0x42})));

    FakeDialogs dialogs;
    // Both kinds of answer are queued; a click uses the one its button asks for and the other is
    // left over.
    dialogs.openAnswers = {source};
    dialogs.directoryAnswers = {path("roms")};
    TForm1 form(dialogs);
    form.show();
    // Taken after the show, when the label already holds the default target.
    const QString labelBefore = form.Label1->text();
    const std::string targetBefore = form.targetDirectory();
    QTest::mouseClick(button(form, number), Qt::LeftButton);

    // Exactly one error: the click's write fails, whereas reading the settings on show must fall
    // back to the default without a box.
    QCOMPARE(dialogs.errors.size(), 1u);
    QCOMPARE(dialogs.errors[0].caption, QStringLiteral("Nebulon ROM Splitter"));
    QCOMPARE(dialogs.errors[0].text, QStringLiteral("Unable to write to Tolmar.ini."));
    // The system's reason goes into the details and has to name the path that could not be used.
    QVERIFY2(dialogs.errors[0].details.contains(path("config-file")),
             qPrintable(dialogs.errors[0].details));
    QVERIFY(form.statusText().isEmpty());  // nothing was loaded
    QCOMPARE(form.Label1->text(), labelBefore);
    // Button4 stores the directory before it adopts it, so the failed write must leave the old
    // target in force.
    QCOMPARE(form.targetDirectory(), targetBefore);
    QVERIFY(QDir(path("roms")).isEmpty());
    QVERIFY(form.isVisible());
  }

 private:
  // Only builds the name; the file or directory need not exist.
  QString path(const QString& relative) const { return work_->filePath(relative); }

  // Held by pointer so that init can make a new directory for each test and cleanup can delete it
  // at once.
  std::unique_ptr<QTemporaryDir> work_;
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
