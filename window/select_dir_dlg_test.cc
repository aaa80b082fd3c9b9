#include "select_dir_dlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "presenter.h"

namespace {

// The chooser with its question, warnings and help answered by the test.
class ScriptedSelectDirDlg : public varnick::SelectDirDlg {
 public:
  using SelectDirDlg::SelectDirDlg;

  bool answer = true;
  QStringList asked;
  QStringList warnings;
  int helpShown = 0;

 protected:
  bool confirmCreate(const QString& directory) override {
    asked << directory;
    return answer;
  }
  void warn(const QString& text) override { warnings << text; }
  void showHelp() override { ++helpShown; }
};

}  // namespace

class SelectDirDlgTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt's file dialogs keep their history in the configuration directory: keep it out of the
  // user's own.
  void initTestCase() {
    QVERIFY(config_.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
  }

  void opensAtStartDirectoryOrHome_data() {
    QTest::addColumn<bool>("startExists");
    QTest::newRow("existing") << true;
    QTest::newRow("gone") << false;
  }
  void opensAtStartDirectoryOrHome() {
    QFETCH(bool, startExists);
    QTemporaryDir dir;
    const QString start = startExists ? dir.path() : dir.filePath("gone");
    ScriptedSelectDirDlg dialog(nullptr, start);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Select Directory"));
    QCOMPARE(dialog.directoryEdit()->text(),
             QDir::toNativeSeparators(startExists ? dir.path() : QDir::homePath()));
    QVERIFY(dialog.directory().isEmpty());
  }

  // Typed names: an existing directory is taken as it is; a missing one only after "Yes",
  // and then created with its missing parents; "No" or a failed creation keeps the chooser open.
  void typedDirectory_data() {
    QTest::addColumn<QString>("typed");  // relative to the temporary directory
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("warns");
    QTest::newRow("existing") << "roms" << true << false << true << false;
    QTest::newRow("new, yes") << "mame/roms/board" << true << true << true << false;
    QTest::newRow("new, no") << "mame/roms/board" << false << true << false << false;
    QTest::newRow("through a file") << "file/board" << true << true << false << true;
    QTest::newRow("a file") << "file" << true << false << false << true;
    // Too long for the split actions: refused before anything is asked or created.
    QTest::newRow("too long") << QString(200, u'x') + u'/' + QString(200, u'y') + u'/' + QString(200, u'z') << true
                              << false << false << true;
  }
  void typedDirectory() {
    QFETCH(QString, typed);
    QFETCH(bool, answer);
    QFETCH(bool, asks);
    QFETCH(bool, accepted);
    QFETCH(bool, warns);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("roms"));
    QFile file(dir.filePath("file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    ScriptedSelectDirDlg dialog(nullptr, dir.path());
    dialog.answer = answer;
    dialog.show();
    dialog.directoryEdit()->setText(typed);  // relative: lies in the selected directory
    QTest::mouseClick(dialog.buttonBox()->button(QDialogButtonBox::Ok), Qt::LeftButton);

    const QString path = QDir::cleanPath(dir.filePath(typed));
    QCOMPARE(dialog.asked, asks ? QStringList{path} : QStringList{});
    QCOMPARE(dialog.warnings.size(), warns ? 1 : 0);
    QCOMPARE(dialog.result(), accepted ? int(QDialog::Accepted) : int(QDialog::Rejected));
    QCOMPARE(dialog.isVisible(), !accepted);
    QCOMPARE(dialog.directory(), accepted ? path : QString());
    QCOMPARE(QFileInfo(path).isDir(), accepted);
  }

  // The limit is counted as the split actions count it: bytes of the name in the file system.
  void targetDirectoryNameLimit() {
    QVERIFY(varnick::targetDirectoryProblem(u'/' + QString(510, u'd')).isEmpty());
    QVERIFY(!varnick::targetDirectoryProblem(u'/' + QString(511, u'd')).isEmpty());
    const QString accented = u'/' + QString(300, QChar(0xE9));  // 601 bytes in UTF-8
    QVERIFY2(varnick::targetDirectoryProblem(accented).contains(QStringLiteral("takes 601 bytes")),
             qPrintable(varnick::targetDirectoryProblem(accented)));
  }

  void tildeIsHomeDirectory() {
    QTemporaryDir dir;
    ScriptedSelectDirDlg dialog(nullptr, dir.path());
    dialog.show();
    dialog.directoryEdit()->setText(QStringLiteral("~"));
    dialog.accept();
    QCOMPARE(dialog.directory(), QDir::cleanPath(QDir::homePath()));
  }

  void okNeedsAName() {
    ScriptedSelectDirDlg dialog(nullptr, QDir::homePath());
    dialog.directoryEdit()->setText(QStringLiteral("  "));
    QVERIFY(!dialog.buttonBox()->button(QDialogButtonBox::Ok)->isEnabled());
  }

  // The names box offers the three choices, the one given chosen at first.
  void namesBoxOffersTheChoices() {
    using varnick::NamesChoice;
    for (NamesChoice choice : {NamesChoice::Auto, NamesChoice::Mame, NamesChoice::Design}) {
      ScriptedSelectDirDlg dialog(nullptr, QDir::homePath(), choice);
      QCOMPARE(dialog.names(), choice);
      QCOMPARE(dialog.namesBox()->count(), 3);
      QCOMPARE(dialog.namesBox()->currentText().toStdString(), varnick::namesChoiceCaption(choice));
    }
    ScriptedSelectDirDlg dialog(nullptr, QDir::homePath());
    dialog.namesBox()->setCurrentIndex(2);
    QCOMPARE(dialog.names(), NamesChoice::Design);
  }

  void helpButtonShowsHelp() {
    ScriptedSelectDirDlg dialog(nullptr, QDir::homePath());
    dialog.show();
    QPushButton* help = dialog.buttonBox()->button(QDialogButtonBox::Help);
    QVERIFY(help);
    QTest::mouseClick(help, Qt::LeftButton);
    QCOMPARE(dialog.helpShown, 1);
    QVERIFY(dialog.isVisible());
    QVERIFY(varnick::SelectDirDlg::helpText().contains(QStringLiteral("MAME")));
  }

 private:
  QTemporaryDir config_;
};

QTEST_MAIN(SelectDirDlgTest)
#include "select_dir_dlg_test.moc"
