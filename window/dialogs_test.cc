/*
 * Tests the dialog code without a person at the screen. The message, filter and TOpenDialog tests
 * call functions directly or let FakeDialogs answer from its queues, then compare what it
 * recorded. The file dialog tests build the real QFileDialog through makeOpenFileDialog and
 * inspect it, or show it without exec(), which would wait for a person. Qt Test runs a slot once
 * for each row of the _data slot that bears its name.
 */
#include "dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "fake_dialogs.h"
#include "loop_presenter.h"
#include "open_dialog.h"

using varnick::OpenFileRequest;

class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt's file dialogs keep their history in the configuration directory: keep it out of the
  // user's own.
  void initTestCase() {
    QVERIFY(config_.isValid());
    // Set before the first file dialog is built, since initTestCase runs ahead of the test slots.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
  }

  // The rule compares the last character with "." (0x2E): "5" is 0x35 and gets a full stop, as a
  // letter does, while "!" is 0x21 and gets none. An empty message has no last character and stays
  // empty.
  void errorBoxTextAddsFullStopAfterLettersOnly_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("settings write") << "Unable to write to Tolmar.ini"
                                    << "Unable to write to Tolmar.ini.";
    QTest::newRow("ends in full stop") << "Parse error." << "Parse error.";
    QTest::newRow("sorts before full stop") << "Stop!" << "Stop!";
    QTest::newRow("ends in digit") << "Error 5" << "Error 5.";
    QTest::newRow("empty") << "" << "";
  }
  void errorBoxTextAddsFullStopAfterLettersOnly() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(varnick::errorBoxText(message), shown);
  }

  // The message gains its full stop on the way, which shows that showException passes it through
  // errorBoxText. The details were left out, so they arrive empty.
  void showExceptionUsesApplicationTitle() {
    varnick::FakeDialogs dialogs;
    varnick::showException(dialogs, nullptr, QStringLiteral("Unable to write to Tolmar.ini"));
    QCOMPARE(dialogs.errors.size(), 1u);
    QCOMPARE(dialogs.errors[0].caption, QStringLiteral("Nebulon ROM Splitter"));
    QCOMPARE(dialogs.errors[0].text, QStringLiteral("Unable to write to Tolmar.ini."));
    QVERIFY(dialogs.errors[0].details.isEmpty());
  }

  // The filter text alternates names and patterns between "|" signs, with ";" between the patterns
  // of one entry. "*.*" has to become "*", as Qt would otherwise want a dot in the name. A name
  // with no patterns after it yields no filter.
  void qtNameFiltersTranslatesFilterText_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("window's filter") << "PIC|*.S19;*hex|All Files|*.*"
                                     << QStringList{"PIC (*.S19 *hex)", "All Files (*)"};
    QTest::newRow("one entry") << "Text|*.txt" << QStringList{"Text (*.txt)"};
    QTest::newRow("name without patterns") << "Orphan" << QStringList{};
    QTest::newRow("empty") << "" << QStringList{};
  }
  void qtNameFiltersTranslatesFilterText() {
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    QCOMPARE(varnick::qtNameFilters(filter), expected);
  }

  // The reference dialog's zip filter is matched letter for letter by some systems' dialogs: its
  // pattern itself takes ".zip" in any letter case, and nothing else.
  void zipArchiveFilterMatchesAnyLetterCase_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("matches");
    for (const char* name : {"set.zip", "set.ZIP", "set.Zip", "set.zIp", "a.b.zip"}) QTest::newRow(name) << name << true;
    for (const char* name : {"set.zi", "set.zipx", "set.7z", "zip"}) QTest::newRow(name) << name << false;
  }
  void zipArchiveFilterMatchesAnyLetterCase() {
    QFETCH(QString, name);
    QFETCH(bool, matches);
    const QStringList filters = varnick::qtNameFilters(QString::fromUtf8(varnick::kZipArchiveFilter));
    QCOMPARE(filters.size(), 2);
    // Takes what follows the first "(" and drops the closing ")", which leaves the patterns
    // separated by spaces.
    const QString patterns = filters[0].section(u'(', 1).chopped(1);
    bool matched = false;
    for (const QString& pattern : patterns.split(u' ')) {
      // The expression is anchored at both ends, so "set.zipx" cannot match by its beginning. It
      // also heeds letter case, so the pattern itself has to allow for "set.zIp".
      const QRegularExpression wildcard(QRegularExpression::wildcardToRegularExpression(pattern));
      QVERIFY(wildcard.isValid());
      matched = matched || wildcard.match(name).hasMatch();
    }
    QCOMPARE(matched, matches);
  }

  void openDialogExecuteKeepsFileNameWhenCancelled() {
    varnick::FakeDialogs dialogs;
    varnick::TOpenDialog dialog(dialogs, nullptr);
    dialog.Filter = QStringLiteral("PIC|*.S19;*hex|All Files|*.*");
    dialog.FileName = QStringLiteral("/roms/old.s19");
    // Two answers for two calls: the first Execute takes the path, the second takes the
    // cancellation and must leave FileName as the first one set it.
    dialogs.openAnswers = {QStringLiteral("/roms/new.hex"), std::nullopt};

    QVERIFY(dialog.Execute());
    QCOMPARE(dialog.FileName, QStringLiteral("/roms/new.hex"));
    QVERIFY(!dialog.Execute());
    QCOMPARE(dialog.FileName, QStringLiteral("/roms/new.hex"));

    QCOMPARE(dialogs.openRequests.size(), 2u);
    // The request was recorded before the answer came, so it still holds the old name.
    QCOMPARE(dialogs.openRequests[0].fileName, QStringLiteral("/roms/old.s19"));
    QCOMPARE(dialogs.openRequests[0].nameFilters,
             (QStringList{"PIC (*.S19 *hex)", "All Files (*)"}));
    QCOMPARE(dialogs.openRequests[0].selectedFilter, 0);
  }

  // The file dialog opens in the preset's directory with its file named, "PIC" selected, and
  // takes a typed name of a file that does not exist.
  void fileDialogStartsAtPreset_data() {
    QTest::addColumn<QString>("preset");  // relative to the temporary directory
    QTest::addColumn<bool>("inTemporaryDirectory");
    QTest::addColumn<QString>("typedName");
    QTest::newRow("existing file") << "code.s19" << true << "code.s19";
    QTest::newRow("missing file") << "later.s19" << true << "later.s19";
    // A pattern is never put into the name field, so the typed name is empty here, though the
    // directory still comes from the preset.
    QTest::newRow("pattern") << "*.S19" << true << "";
    // Only the directory falls back to the home directory; the file name is still filled in.
    QTest::newRow("missing directory") << "gone/code.s19" << false << "code.s19";
  }
  void fileDialogStartsAtPreset() {
    QFETCH(QString, preset);
    QFETCH(bool, inTemporaryDirectory);
    QFETCH(QString, typedName);
    QTemporaryDir dir;
    QVERIFY(touch(dir.filePath("code.s19")));

    const OpenFileRequest request{dir.filePath(preset),
                                  varnick::qtNameFilters("PIC|*.S19;*hex|All Files|*.*"), 0};
    const auto dialog = varnick::QtDialogs::makeOpenFileDialog(nullptr, request);
    QCOMPARE(dialog->fileMode(), QFileDialog::AnyFile);
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(dialog->selectedNameFilter(), QStringLiteral("PIC"));  // shown without its patterns
    // Canonical paths are compared because the temporary directory may be reached through a
    // symbolic link.
    QCOMPARE(QDir(dialog->directory()).canonicalPath(),
             inTemporaryDirectory ? QDir(dir.path()).canonicalPath() : QDir::home().canonicalPath());
    // This is the object name inside Qt's own dialog, so the lookup depends on native dialogs
    // being switched off.
    auto* nameEdit = dialog->findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(nameEdit);
    QCOMPARE(nameEdit->text(), typedName);
  }

  void fileDialogAcceptsTypedMissingFile() {
    QTemporaryDir dir;
    const OpenFileRequest request{dir.filePath("*.S19"),
                                  varnick::qtNameFilters("PIC|*.S19;*hex|All Files|*.*"), 0};
    const auto dialog = varnick::QtDialogs::makeOpenFileDialog(nullptr, request);
    dialog->show();
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText(QStringLiteral("later.s19"));
    // accept() is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog.get(), "accept");
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(dialog->selectedFiles(), QStringList{dir.filePath("later.s19")});
  }

  void picFilterIgnoresLetterCase() {
    QTemporaryDir dir;
    for (const char* name : {"code.s19", "MAIN.S19", "sound.HEX", "page.hex", "notes.txt"})
      QVERIFY(touch(dir.filePath(name)));
    const OpenFileRequest request{dir.filePath("*.S19"),
                                  varnick::qtNameFilters("PIC|*.S19;*hex|All Files|*.*"), 0};
    const auto dialog = varnick::QtDialogs::makeOpenFileDialog(nullptr, request);
    dialog->show();
    auto* view = dialog->findChild<QListView*>("listView");
    QVERIFY(view);
    // The file system model fills in the background, so the comparison is repeated while events
    // run. Capitals sort first here: "M" is 0x4D and "c" is 0x63. "notes.txt" must not appear.
    QTRY_COMPARE(shownNames(view), (QStringList{"MAIN.S19", "code.s19", "page.hex", "sound.HEX"}));
  }

 private:
  static bool touch(const QString& path) {
    // Opening for writing creates the file, and the destructor closes it on return.
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
  }
  static QStringList shownNames(QListView* view) {
    QStringList names;
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row)
      names << view->model()->index(row, 0, root).data().toString();
    // Sorted here so that the result does not depend on the order in which the model lists its
    // rows.
    names.sort(Qt::CaseSensitive);
    return names;
  }

  // A member, so the directory lasts as long as the test object and is removed with it.
  QTemporaryDir config_;
};

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
