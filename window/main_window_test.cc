#include "main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "fake_dialogs.h"
#include "loop_panel.h"
#include "result_panel.h"
#include "settings_store.h"
#include "split_fixtures.h"

using varnick::FakeDialogs;
using varnick::SettingsStore;
using varnick::TForm1;

namespace {

const char kSection[] = "Settings";
const char kUnset[] = "<unset>";

/// Returns an S-record source with one S1 record that puts `data` at `address`.
QByteArray sRecordSource(std::uint16_t address, const std::vector<std::uint8_t>& data,
                         bool wrongChecksum = false) {
  std::string record = varnick::testing::s1Record(address, data);
  if (wrongChecksum) record = varnick::testing::withWrongChecksum(record);
  return QByteArray::fromStdString(record + "S9030000FC\n");
}

/// Returns a main-code source that gives bytes to every window of "Split".
QByteArray fullMainCode() {
  std::map<std::uint16_t, std::vector<std::uint8_t>> blocks;
  for (unsigned address = 0x6000; address <= 0xE000; address += 0x2000)
    blocks[static_cast<std::uint16_t>(address)] = {0x11, 0x22};
  return QByteArray::fromStdString(varnick::testing::sRecordSource(blocks));
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QPushButton* button(TForm1& form, int number) {
  return form.findChild<QPushButton*>(QStringLiteral("Button%1").arg(number));
}

QString panelText(const TForm1& form) { return form.resultPanel()->text(); }

/// What a drag onto a widget and the drop that follows made of it.
struct Dropped {
  Qt::DropAction proposed;     ///< what the drag proposed
  bool entered;                ///< the drag was accepted
  Qt::DropAction enterAction;  ///< as the drag was accepted
  bool dropped;                ///< the drop was accepted
  Qt::DropAction dropAction;   ///< as the drop was accepted
};

/// Drags `data` onto the centre of `target` offering `actions`, and drops it there.
Dropped dropOn(QWidget* target, QMimeData& data, Qt::DropActions actions, Qt::KeyboardModifiers modifiers) {
  const QPoint centre = target->rect().center();
  QDragEnterEvent enter(centre, actions, &data, Qt::LeftButton, modifiers);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(QPointF(centre), actions, &data, Qt::LeftButton, modifiers);
  QApplication::sendEvent(target, &drop);
  return {enter.proposedAction(), enter.isAccepted(), enter.dropAction(), drop.isAccepted(), drop.dropAction()};
}

/// Returns true when the result panel's area lies inside the window, and the panel is as wide
/// as the area shows and tall enough for all it shows: nothing is cut off. Taller than its area,
/// it scrolls (the scroll bar comes and goes with the next turn of the event loop).
bool panelShowsAll(const TForm1& form) {
  const varnick::ResultPanel* panel = form.resultPanel();
  const QScrollArea* area = form.resultArea();
  const bool scrolls = panel->height() > area->viewport()->height();
  return panel->isVisible() && form.rect().contains(area->geometry()) &&
         panel->height() >= panel->heightForWidth(panel->width()) &&
         panel->width() == area->viewport()->width() && area->geometry().bottom() < form.height() - 8 &&
         scrolls == area->verticalScrollBar()->isVisible() &&
         area->verticalScrollBar()->maximum() == std::max(0, panel->height() - area->viewport()->height());
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Every test gets its own configuration directory and its own files.
  void init() {
    work_ = std::make_unique<QTemporaryDir>();
    QVERIFY(work_->isValid());
    QVERIFY(QDir(work_->path()).mkpath("config"));
    QVERIFY(QDir(work_->path()).mkpath("roms"));
    settings_ = std::make_unique<SettingsStore>(QFile::encodeName(path("config/Tolmar.ini")).toStdString());
  }
  void cleanup() {
    settings_.reset();
    work_.reset();
    qputenv("HOME", home_);  // a test may point it elsewhere
  }

  // Buttons stand exactly where designed; labels start where designed and are as wide as
  // their text needs, and the window is wide enough to show them whole.
  void controlsAreLaidOutAsDesigned_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::newRow("Label1") << "Label1" << QRect(8, 8, 305, 13) << "";
    QTest::newRow("Label2") << "Label2" << QRect(160, 40, 120, 13) << "Set path to MAME ROMs";
    QTest::newRow("Label3") << "Label3" << QRect(160, 72, 119, 13) << "Load main code S record";
    QTest::newRow("Label4") << "Label4" << QRect(160, 104, 145, 13) << "Load 0x6000 page Hi S record";
    QTest::newRow("Label5") << "Label5" << QRect(160, 152, 126, 13) << "Load sound code S record";
    QTest::newRow("Button4") << "Button4" << QRect(32, 32, 113, 25) << "Target Path";
    QTest::newRow("Button1") << "Button1" << QRect(29, 64, 113, 25) << "Split";
    QTest::newRow("Button2") << "Button2" << QRect(29, 96, 113, 25) << "Split MPageHi";
    QTest::newRow("Button3") << "Button3" << QRect(29, 144, 113, 25) << "Split Sound";
  }
  void controlsAreLaidOutAsDesigned() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    FakeDialogs dialogs;
    TForm1 form(dialogs, *settings_);
    auto* control = form.findChild<QWidget*>(name);
    QVERIFY(control);
    if (auto* push = qobject_cast<QPushButton*>(control)) {
      QCOMPARE(push->text(), caption);
      QCOMPARE(control->geometry(), geometry);
      return;
    }
    auto* label = qobject_cast<QLabel*>(control);
    QVERIFY(label);
    QCOMPARE(label->text(), caption);
    QCOMPARE(label->pos(), geometry.topLeft());
    QVERIFY(label->height() >= geometry.height());
    if (caption.isEmpty()) {  // the full-width lines: all but the design's margin
      QCOMPARE(label->width(), form.width() - 11);
    } else {
      QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(caption));
      QVERIFY(label->geometry().right() < form.width());
    }
  }

  void windowIsAFixedDialogCentredOnScreen() {
    FakeDialogs dialogs;
    TForm1 form(dialogs, *settings_);
    form.show();
    QCOMPARE(form.windowTitle(), QStringLiteral("Nebulon ROM file splitter"));
    QVERIFY(!form.windowIcon().pixmap(32).isNull());  // our own icon, drawn from its SVG
    QCOMPARE(form.minimumSize(), form.maximumSize());
    QVERIFY(form.width() >= 316);
    // Below the design's controls: the watch box, then the result panel, then the design's
    // bottom margin.
    QVERIFY(form.watchBox()->y() >= form.Button3->geometry().bottom() + 1);
    QVERIFY(form.resultArea()->y() > form.watchBox()->geometry().bottom());
    QCOMPARE(form.height() - form.resultArea()->geometry().bottom() - 1, 199 - 184);
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(form.font().pixelSize(), 11);
    QVERIFY((form.Label1->alignment() & Qt::AlignHCenter) != 0);
    // Centred before the window manager adds its frame: off by the frame's width at most.
    const QPoint offset = form.frameGeometry().center() - form.screen()->availableGeometry().center();
    QVERIFY2(std::abs(offset.x()) <= 3 && std::abs(offset.y()) <= 3, "window is not centred");

    // The buttons take the focus in the order Split, Split MPageHi, Split Sound, Target Path.
    QList<QWidget*> order;
    for (QWidget* w = form.Button1; order.size() < 4; w = w->nextInFocusChain())
      if (w->focusPolicy() & Qt::TabFocus) order << w;
    QCOMPARE(order, (QList<QWidget*>{form.Button1, form.Button2, form.Button3, form.Button4}));
    QVERIFY(!form.watchBox()->isChecked());
  }

  void formShowReadsLastTargetDir_data() {
    QTest::addColumn<QString>("stored");  // empty: no settings file
    QTest::newRow("first run") << "";
    QTest::newRow("stored") << "/srv/mame/roms/board";
    QTest::newRow("long") << QStringLiteral("/srv/%1/roms").arg(QString(300, u'x'));
  }
  void formShowReadsLastTargetDir() {
    QFETCH(QString, stored);
    if (!stored.isEmpty()) writeSetting("LastTargetDir", stored);
    const QString expected =
        stored.isEmpty() ? QString::fromStdString(varnick::defaultTargetDirectory()) : stored;
    FakeDialogs dialogs;
    TForm1 form(dialogs, *settings_);
    form.show();
    QCOMPARE(QString::fromStdString(form.targetDirectory()), expected);
    // The label shows the whole directory, or a shortened form with the whole one as tooltip.
    const QString shown = form.Label1->text();
    QVERIFY(shown == expected ? form.Label1->toolTip().isEmpty()
                              : form.Label1->toolTip() == expected && shown.contains(u'…'));
    QVERIFY(panelText(form).isEmpty());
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
    const QStringList mainFiles{"136021.214", "136021.102", "136021.203", "136021.104", "136021.206"};
    const QStringList soundFiles{"136021.107", "136021.208"};
    for (const char* answer : {"chosen", "cancelled", "missing"}) {
      QTest::addRow("Split, %s", answer)
          << 1 << "LastDir" << 0x8000u << mainFiles << "136021.102" << 0 << answer;
      QTest::addRow("Split MPageHi, %s", answer)
          << 2 << "LastDirHi" << 0x6000u << QStringList{"136021.214"} << "136021.214" << 8192 << answer;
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
    if (answer == u"chosen") dialogs.openAnswers.push_back(source);
    if (answer == u"missing") dialogs.openAnswers.push_back(path("missing.s19"));
    TForm1 form(dialogs, *settings_);
    form.show();
    QTest::mouseClick(button(form, number), Qt::LeftButton);

    QCOMPARE(dialogs.openRequests.size(), 1u);
    QCOMPARE(dialogs.openRequests[0].fileName, QString::fromStdString(varnick::defaultSourcePattern()));
    QCOMPARE(dialogs.openRequests[0].nameFilters, (QStringList{"PIC (*.S19 *hex)", "All Files (*)"}));
    QVERIFY(dialogs.errors.empty());
    const QByteArray keyName = key.toLatin1();
    const QStringList written = QDir(path("roms")).entryList(QDir::Files, QDir::Name);

    if (answer == u"cancelled") {
      QCOMPARE(readSetting(keyName.constData()), std::string(kUnset));
      QVERIFY(written.isEmpty());
      QVERIFY(panelText(form).isEmpty());
    } else if (answer == u"missing") {
      QCOMPARE(readSetting(keyName.constData()), path("missing.s19").toStdString());
      QVERIFY(written.isEmpty());
      // The loader's exact text, and what it means beside it.
      const QString expected =
          QStringLiteral("\u2717 not loaded, no ROM file changed: SSLex0101e: Error opening file, ") +
          path("missing.s19") + QStringLiteral(", 2 \u2014 No such file or directory");
      QVERIFY2(panelText(form).contains(expected), qPrintable(panelText(form)));
      QVERIFY(panelText(form).startsWith(QStringLiteral("\u2717 ") + button(form, number)->text() +
                                         QStringLiteral(": missing.s19")));
    } else {
      QCOMPARE(readSetting(keyName.constData()), source.toStdString());
      QStringList expected = romFiles;
      expected.sort();
      QCOMPARE(written, expected);
      const QByteArray rom = readFile(path("roms/" + checkedFile));
      QCOMPARE(rom.mid(checkedOffset, data.size()), data);
      QCOMPARE(rom.at(checkedOffset + data.size()), char(0xFF));
      // Each ROM file on a row of its own; only the checked file got bytes, so the others
      // are warned about.
      const QStringList rows = panelText(form).split(u'\n');
      QVERIFY2(rows.front().contains(button(form, number)->text() + QStringLiteral(": code.s19")),
               qPrintable(rows.front()));
      for (const QString& file : romFiles) {
        const QString mark = file == checkedFile ? QStringLiteral("\u2713 ") : QStringLiteral("\u26A0 ");
        const QRegularExpression row(u'^' + QRegularExpression::escape(mark + file) +
                                     QStringLiteral("( \\([a-z ]+\\))?  "));
        QVERIFY2(rows.filter(row).size() == 1, qPrintable(panelText(form)));
      }
      QVERIFY(panelShowsAll(form));
    }
  }

  // A rejected file changes no ROM file, says why, and is the preset of the next dialog.
  void rejectedFileIsRememberedAndWritesNothing() {
    const QString source = path("bad.s19");
    QVERIFY(writeFile(source, sRecordSource(0x8000, {0x01, 0x02}, /*wrongChecksum=*/true)));
    writeSetting("LastTargetDir", path("roms"));
    const QByteArray old(8192, 'x');
    QVERIFY(writeFile(path("roms/136021.102"), old));

    FakeDialogs dialogs;
    dialogs.openAnswers = {source, std::nullopt};
    TForm1 form(dialogs, *settings_);
    form.show();
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    const QString shown = panelText(form);
    QTest::mouseClick(form.Button1, Qt::LeftButton);

    QCOMPARE(readFile(path("roms/136021.102")), old);
    QCOMPARE(QDir(path("roms")).entryList(QDir::Files), QStringList{"136021.102"});
    // With the line it failed on.
    QVERIFY2(shown.contains(QStringLiteral("Split: bad.s19")) &&
                 shown.contains(QStringLiteral(
                     "\u2717 not loaded, no ROM file changed: Bad Data checksum. \u2014 line 1: a record's")),
             qPrintable(shown));
    QVERIFY(!shown.contains(QStringLiteral("136021")));
    QCOMPARE(dialogs.openRequests.size(), 2u);
    QCOMPARE(dialogs.openRequests[1].fileName, source);
    QCOMPARE(panelText(form), shown);  // the cancelled second dialog changed nothing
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
    const QString oldTarget = oldTargetExists ? path("roms") : path("nowhere");
    writeSetting("LastTargetDir", oldTarget);
    const QString newTarget = path("new/roms");
    QVERIFY(QDir().mkpath(newTarget));
    const QString source = path("sound.s19");
    QVERIFY(writeFile(source, sRecordSource(0x4000, {0x42})));

    FakeDialogs dialogs;
    dialogs.directoryAnswers = {chosen ? std::optional(newTarget) : std::nullopt};
    dialogs.openAnswers = {source};
    TForm1 form(dialogs, *settings_);
    form.show();
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    QTest::mouseClick(form.Button3, Qt::LeftButton);

    QCOMPARE(dialogs.directoryStarts, QStringList{oldTargetExists ? oldTarget : QDir::homePath()});
    const QString target = chosen ? newTarget : oldTarget;
    QCOMPARE(readSetting("LastTargetDir"), target.toStdString());
    QCOMPARE(form.Label1->text(), target);
    QCOMPARE(QString::fromStdString(form.targetDirectory()), target);
    QCOMPARE(QFileInfo::exists(newTarget + "/136021.107"), chosen);
    QVERIFY(dialogs.errors.empty());
  }

  // A settings file far larger than any: the window starts at once, says so once in the error
  // box, and reads the settings before the bound.
  void aHugeSettingsFileIsToldOnceAtStart() {
    writeSetting("LastTargetDir", path("roms"));
    QFile file(path("config/Tolmar.ini"));
    QVERIFY(file.open(QIODevice::Append));
    QVERIFY(file.write(QByteArray(3 << 20, '\n')) == 3 << 20);
    file.close();
    FakeDialogs dialogs;
    TForm1 form(dialogs, *settings_);
    form.show();
    QCOMPARE(dialogs.errors.size(), 1u);
    QVERIFY2(dialogs.errors[0].text.contains(QStringLiteral("only the settings in its first MiB were read")),
             qPrintable(dialogs.errors[0].text));
    QCOMPARE(QString::fromStdString(form.targetDirectory()), path("roms"));
  }

  // The chooser offers the names stored; those chosen with a directory are stored and name the
  // files of the next split, and the chooser offers them the next time.
  void targetPathChoosesTheNames() {
    const QString source = path("sound.s19");
    QVERIFY(writeFile(source, sRecordSource(0x4000, {0x42})));
    QVERIFY(QDir().mkpath(path("roms")));
    FakeDialogs dialogs;
    dialogs.directoryAnswers = {path("roms"), std::nullopt};
    dialogs.namesAnswers = {varnick::NamesChoice::Mame, varnick::NamesChoice::Design};
    dialogs.openAnswers = {source};
    TForm1 form(dialogs, *settings_);
    form.show();
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    QCOMPARE(readSetting("RomNames"), std::string("mame"));
    QTest::mouseClick(form.Button3, Qt::LeftButton);
    QVERIFY(QFileInfo::exists(path("roms/136021-107.1jk")));
    QVERIFY(!QFileInfo::exists(path("roms/136021.107")));
    QVERIFY2(panelText(form).contains(QStringLiteral("136021-107.1jk  written")), qPrintable(panelText(form)));
    QTest::mouseClick(form.Button4, Qt::LeftButton);  // cancelled: the names stay
    QCOMPARE(dialogs.namesOffered,
             (std::vector<varnick::NamesChoice>{varnick::NamesChoice::Auto, varnick::NamesChoice::Mame}));
    QCOMPARE(readSetting("RomNames"), std::string("mame"));
  }

  // A settings file that cannot be written ends the action with the error box; the window
  // goes on running.
  void failedSettingsWriteShowsErrorBox_data() {
    QTest::addColumn<int>("number");
    for (int number = 1; number <= 4; ++number) QTest::addRow("Button%d", number) << number;
  }
  void failedSettingsWriteShowsErrorBox() {
    QFETCH(int, number);
    // Running as root, permission bits stop no write; a path through a regular file does.
    QVERIFY(writeFile(path("config-file"), "not a directory"));
    settings_ =
        std::make_unique<SettingsStore>(QFile::encodeName(path("config-file/Tolmar.ini")).toStdString());
    const QString source = path("code.s19");
    QVERIFY(writeFile(source, sRecordSource(0x8000, {0x42})));

    FakeDialogs dialogs;
    dialogs.openAnswers = {source};
    dialogs.directoryAnswers = {path("roms")};
    TForm1 form(dialogs, *settings_);
    form.show();
    const QString labelBefore = form.Label1->text();
    const std::string targetBefore = form.targetDirectory();
    QTest::mouseClick(button(form, number), Qt::LeftButton);

    QCOMPARE(dialogs.errors.size(), 1u);
    QCOMPARE(dialogs.errors[0].caption, QStringLiteral("Nebulon ROM Splitter"));
    QCOMPARE(dialogs.errors[0].text, QStringLiteral("Unable to write to Tolmar.ini."));
    QVERIFY2(dialogs.errors[0].details.contains(path("config-file")), qPrintable(dialogs.errors[0].details));
    QVERIFY(panelText(form).isEmpty());  // nothing was loaded
    QCOMPARE(form.Label1->text(), labelBefore);
    QCOMPARE(form.targetDirectory(), targetBefore);
    QVERIFY(QDir(path("roms")).isEmpty());
    QVERIFY(form.isVisible());
  }

  // A directory in the way of one ROM file: the panel shows that file's failure first, whole,
  // without a tooltip, and the files that were written after it.
  void partlyFailedSplitShowsTheFailedFile() {
    const QString source = path("main.s19");
    QVERIFY(writeFile(source, fullMainCode()));
    writeSetting("LastTargetDir", path("roms"));
    QVERIFY(QDir(path("roms")).mkdir("136021.203"));

    FakeDialogs dialogs;
    dialogs.openAnswers = {source};
    TForm1 form(dialogs, *settings_);
    form.show();
    const int heightBefore = form.height();
    QTest::mouseClick(form.Button1, Qt::LeftButton);

    const QStringList rows = panelText(form).split(u'\n');
    QCOMPARE(rows.size(), 7);
    QVERIFY2(rows[0].startsWith(QStringLiteral("\u2717 Split: main.s19   ")), qPrintable(rows[0]));
    QVERIFY2(rows[1].startsWith(QStringLiteral("\u2717 136021.203  not written: ")), qPrintable(rows[1]));
    QCOMPARE(rows.mid(2, 4), (QStringList{"\u2713 136021.214 (low page)  written", "\u2713 136021.102  written",
                                          "\u2713 136021.104  written", "\u2713 136021.206  written"}));
    // The first split into the folder says which names it chose.
    QVERIFY2(rows[6].contains(QStringLiteral("have the classic names")), qPrintable(rows[6]));
    QVERIFY(panelShowsAll(form));
    QVERIFY(form.height() > heightBefore);  // the window grew to show it
    QCOMPARE(form.minimumSize(), form.maximumSize());
  }

  // The panel keeps the last result of each button, in the buttons' order; a new target
  // marks the shown results as the old target's.
  void panelKeepsEachButtonsResult() {
    QVERIFY(writeFile(path("main.s19"), fullMainCode()));
    QVERIFY(writeFile(path("hi.s19"), sRecordSource(0x6000, {0x01})));
    QVERIFY(writeFile(path("bad.s19"), sRecordSource(0x4000, {0x01}, /*wrongChecksum=*/true)));
    writeSetting("LastTargetDir", path("roms"));
    QVERIFY(QDir().mkpath(path("other")));
    FakeDialogs dialogs;
    dialogs.openAnswers = {path("bad.s19"), path("hi.s19"), path("main.s19")};
    dialogs.directoryAnswers = {path("other")};
    TForm1 form(dialogs, *settings_);
    form.show();
    for (QPushButton* push : {form.Button3, form.Button2, form.Button1})
      QTest::mouseClick(push, Qt::LeftButton);

    const QString shown = panelText(form);
    const qsizetype main = shown.indexOf(QStringLiteral("\u2713 Split: main.s19"));
    const qsizetype hi = shown.indexOf(QStringLiteral("\u2713 Split MPageHi: hi.s19"));
    const qsizetype sound = shown.indexOf(QStringLiteral("\u2717 Split Sound: bad.s19"));
    QVERIFY2(main == 0 && hi > main && sound > hi, qPrintable(shown));
    QVERIFY(panelShowsAll(form));
    QVERIFY(!shown.contains(QStringLiteral("old target")));

    QTest::mouseClick(form.Button4, Qt::LeftButton);
    const QString after = panelText(form);
    // The two splits that wrote files wrote them to the old target; the failed load wrote none.
    QCOMPARE(after.count(QStringLiteral("written to the old target ") + path("roms")), 2);
    QVERIFY(panelShowsAll(form));
  }

  // The panel's context menu puts its text on the clipboard.
  void panelTextIsCopied() {
    FakeDialogs dialogs;
    QVERIFY(answerWithMainCode(dialogs));
    TForm1 form(dialogs, *settings_);
    form.show();
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    const QList<QAction*> actions = form.resultPanel()->actions();
    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions.front()->text(), QString::fromUtf8(varnick::kCopyResultsCaption));
    QCOMPARE(form.resultPanel()->contextMenuPolicy(), Qt::ActionsContextMenu);
    actions.front()->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), panelText(form));
    QVERIFY(panelText(form).startsWith(QStringLiteral("\u2713 Split: main.s19")));
  }

  // A long warning wraps inside the panel, and the window grows to show it whole.
  void longWarningIsShownWhole() {
    FakeDialogs dialogs;
    QVERIFY(answerWithMainCode(dialogs));
    TForm1 form(dialogs, *settings_);
    form.show();
    const int heightBefore = form.height();
    QTest::mouseClick(form.Button3, Qt::LeftButton);
    QVERIFY2(panelText(form).contains(QStringLiteral("is this the right file for Split Sound?")),
             qPrintable(panelText(form)));
    QVERIFY(panelShowsAll(form));
    QVERIFY(form.height() > heightBefore);
  }

  // However many lines the panel holds and however large its text, the window stays on the
  // screen: the panel scrolls, its lines wrapped, none cut off.
  void panelScrollsWhenTheScreenIsTooSmall() {
    QVERIFY(writeFile(path("sound.s19"), sRecordSource(0x4000, {0x42})));
    QVERIFY(writeFile(path("bad.s19"), sRecordSource(0x6000, {0x01}, /*wrongChecksum=*/true)));
    writeSetting("LastTargetDir", path("roms"));
    FakeDialogs dialogs;
    dialogs.openAnswers = {path("sound.s19"), path(QString(200, u'm') + ".s19"), path("bad.s19")};
    TForm1 form(dialogs, *settings_);
    QFont large = form.font();
    large.setPixelSize(40);  // as a large scale factor would make it
    form.setFont(large);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    for (QPushButton* push : {form.Button1, form.Button2, form.Button3}) QTest::mouseClick(push, Qt::LeftButton);

    const QRect available = form.screen()->availableGeometry();
    QVERIFY2(available.contains(form.frameGeometry()),
             qPrintable(QStringLiteral("window %1 px tall on a screen of %2 px")
                            .arg(form.frameGeometry().height())
                            .arg(available.height())));
    QVERIFY(form.resultPanel()->height() > form.resultArea()->viewport()->height());
    QTRY_VERIFY(panelShowsAll(form));
    QCOMPARE(form.resultArea()->verticalScrollBar()->value(), 0);  // the top, where failures are
    QVERIFY(panelText(form).contains(QStringLiteral("Bad Data checksum.")));
    QCOMPARE(form.minimumSize(), form.maximumSize());

    // Smaller text again: the window shrinks, and the scroll bar goes once the panel fits.
    const int tallHeight = form.height();
    QFont normal = form.font();
    normal.setPixelSize(11);
    form.setFont(normal);
    dialogs.openAnswers = {path("sound.s19")};
    QTest::mouseClick(form.Button3, Qt::LeftButton);
    QTRY_VERIFY(panelShowsAll(form));
    QVERIFY(form.height() <= tallHeight);
    QVERIFY(available.contains(form.frameGeometry()));
    const bool fits = form.resultPanel()->height() <= form.resultArea()->height();
    QCOMPARE(form.resultArea()->verticalScrollBar()->isVisible(), !fits);
  }

  // A file dropped onto a split button is split by it and becomes its remembered file.
  void droppedFileIsSplitAndRemembered() {
    QVERIFY(writeFile(path("sound.s19"), sRecordSource(0x4000, {0x42})));
    writeSetting("LastTargetDir", path("roms"));
    FakeDialogs dialogs;
    TForm1 form(dialogs, *settings_);
    form.show();

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path("sound.s19"))});
    const Dropped dropped = dropOn(form.Button3, data, Qt::CopyAction, Qt::NoModifier);
    QVERIFY(dropped.entered);

    QVERIFY(dialogs.openRequests.empty());
    QCOMPARE(readSetting("LastDirSound"), path("sound.s19").toStdString());
    QCOMPARE(readSetting("LastDir"), std::string(kUnset));
    QCOMPARE(readFile(path("roms/136021.107")).left(1), QByteArray("\x42"));
    QVERIFY(panelText(form).startsWith(QStringLiteral("\u26A0 Split Sound: sound.s19")));

    // Two files, or something that is not a file, are not taken.
    QMimeData two;
    two.setUrls({QUrl::fromLocalFile(path("a.s19")), QUrl::fromLocalFile(path("b.s19"))});
    QMimeData text;
    text.setText(QStringLiteral("S1"));
    for (QMimeData* refused : {&two, &text}) {
      const QPoint centre = form.Button3->rect().center();
      QDragEnterEvent refusedEnter(centre, Qt::CopyAction, refused, Qt::LeftButton, Qt::NoModifier);
      refusedEnter.ignore();
      QApplication::sendEvent(form.Button3, &refusedEnter);
      QVERIFY(!refusedEnter.isAccepted());
    }
  }

  // A drop is taken as a copy or a link, never as a move, so the dragging program never
  // deletes the source.
  void dropIsNeverAMove_data() {
    QTest::addColumn<int>("possible");
    QTest::addColumn<bool>("shift");  // Shift-drag: the dragging program proposes a move
    QTest::addColumn<int>("taken");   // Qt::IgnoreAction: refused
    QTest::newRow("copy") << int(Qt::CopyAction | Qt::MoveAction) << false << int(Qt::CopyAction);
    QTest::newRow("move proposed, copy possible")
        << int(Qt::CopyAction | Qt::MoveAction) << true << int(Qt::CopyAction);
    QTest::newRow("move proposed, link possible")
        << int(Qt::LinkAction | Qt::MoveAction) << true << int(Qt::LinkAction);
    QTest::newRow("only move") << int(Qt::MoveAction) << false << int(Qt::IgnoreAction);
  }
  void dropIsNeverAMove() {
    QFETCH(int, possible);
    QFETCH(bool, shift);
    QFETCH(int, taken);
    QVERIFY(writeFile(path("sound.s19"), sRecordSource(0x4000, {0x42})));
    writeSetting("LastTargetDir", path("roms"));
    FakeDialogs dialogs;
    TForm1 form(dialogs, *settings_);
    form.show();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path("sound.s19"))});
    const Dropped dropped =
        dropOn(form.Button3, data, Qt::DropActions(possible), shift ? Qt::ShiftModifier : Qt::NoModifier);
    if (shift) QCOMPARE(dropped.proposed, Qt::MoveAction);
    QCOMPARE(dropped.entered, taken != Qt::IgnoreAction);
    QCOMPARE(dropped.dropped, taken != Qt::IgnoreAction);
    if (taken != Qt::IgnoreAction) {
      QCOMPARE(int(dropped.enterAction), taken);
      QCOMPARE(int(dropped.dropAction), taken);
    }
    QCOMPARE(QFileInfo::exists(path("roms/136021.107")), taken != Qt::IgnoreAction);
  }

  // Before any target was chosen, a split says to choose one and writes no ROM file; choosing
  // one takes that away.
  void splitWithoutTargetSaysWhatToDo() {
    QVERIFY(writeFile(path("main.s19"), fullMainCode()));
    qputenv("HOME", QFile::encodeName(path("home")));  // where the default target text points
    QVERIFY(QDir().mkpath(path("home")));
    FakeDialogs dialogs;
    dialogs.openAnswers = {path("main.s19")};
    TForm1 form(dialogs, *settings_);
    form.show();
    QTest::mouseClick(form.Button1, Qt::LeftButton);

    const QString shown = panelText(form);
    QVERIFY2(shown.contains(
                 QStringLiteral("\u2717 not split: no target directory chosen yet. Choose the directory for "
                                "the ROM files with Target Path")),
             qPrintable(shown));
    QVERIFY(panelShowsAll(form));
    QCOMPARE(readSetting("LastDir"), path("main.s19").toStdString());  // remembered all the same
    QVERIFY(QDir(path("home")).isEmpty());
    QVERIFY(QDir(path("roms")).isEmpty());
    QCOMPARE(readSetting("LastTargetDir"), std::string(kUnset));

    // Choosing a target answers it: the row goes and the window shrinks again.
    const int heightWithRow = form.height();
    dialogs.directoryAnswers = {path("roms")};
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    QVERIFY2(panelText(form).isEmpty(), qPrintable(panelText(form)));
    QVERIFY(form.height() < heightWithRow);
  }

  // A directory whose name is too long for the split actions is refused when it is chosen.
  void tooLongTargetIsRefusedWhenChosen() {
    writeSetting("LastTargetDir", path("roms"));
    const QString longName = path(QString(599 - work_->path().size(), u'd'));
    FakeDialogs dialogs;
    dialogs.directoryAnswers = {longName};
    TForm1 form(dialogs, *settings_);
    form.show();
    QTest::mouseClick(form.Button4, Qt::LeftButton);

    QCOMPARE(dialogs.errors.size(), 1u);
    QVERIFY2(dialogs.errors[0].text.contains(QStringLiteral("takes 600 bytes")) &&
                 dialogs.errors[0].text.contains(QStringLiteral("at most 511")),
             qPrintable(dialogs.errors[0].text));
    QCOMPARE(readSetting("LastTargetDir"), path("roms").toStdString());
    QCOMPARE(QString::fromStdString(form.targetDirectory()), path("roms"));
  }

  // Shortcuts press the buttons without changing their captions; the tooltips name them.
  void shortcutsPressTheButtons_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("caption");
    QTest::newRow("Split") << 1 << int(Qt::Key_1) << "Split";
    QTest::newRow("Split MPageHi") << 2 << int(Qt::Key_2) << "Split MPageHi";
    QTest::newRow("Split Sound") << 3 << int(Qt::Key_3) << "Split Sound";
    QTest::newRow("Target Path") << 4 << int(Qt::Key_T) << "Target Path";
  }
  void shortcutsPressTheButtons() {
    QFETCH(int, number);
    QFETCH(int, key);
    QFETCH(QString, caption);
    FakeDialogs dialogs;
    TForm1 form(dialogs, *settings_);
    form.show();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keySequence(&form, QKeySequence(Qt::ControlModifier | Qt::Key(key)));

    // A shortcut clicks its button as a mouse would, after showing it pressed for a moment.
    QTRY_COMPARE(dialogs.openRequests.size() + std::size_t(dialogs.directoryStarts.size()), 1u);
    QCOMPARE(dialogs.directoryStarts.size(), number == 4 ? 1 : 0);
    QCOMPARE(button(form, number)->text(), caption);
    const QString keys = QKeySequence(Qt::ControlModifier | Qt::Key(key)).toString(QKeySequence::NativeText);
    QVERIFY2(button(form, number)->toolTip().endsWith(QStringLiteral("(%1)").arg(keys)),
             qPrintable(button(form, number)->toolTip()));
  }

  // With the box ticked, a file the window split is split again when it is written anew, by
  // the button that split it, without a dialog; untick it and changes are left alone.
  void watchSplitsAgainWhenAFileChanges() {
    const QString source = path("sound.s19");
    QVERIFY(writeFile(source, sRecordSource(0x4000, {0x01})));
    writeSetting("LastTargetDir", path("roms"));
    FakeDialogs dialogs;
    dialogs.openAnswers = {source};
    TForm1 form(dialogs, *settings_);
    form.show();
    form.watchBox()->setChecked(true);
    QTest::mouseClick(form.Button3, Qt::LeftButton);
    QCOMPARE(readFile(path("roms/136021.107")).left(1), QByteArray("\x01"));

    // Written by a rename, as many editors do.
    QVERIFY(writeFile(path("sound.s19.new"), sRecordSource(0x4000, {0x02})));
    QVERIFY(QFile::remove(source) && QFile::rename(path("sound.s19.new"), source));
    QTRY_VERIFY_WITH_TIMEOUT(panelText(form).section(u'\n', 0, 0).endsWith(QStringLiteral("(2nd time)")),
                             30000);
    QCOMPARE(readFile(path("roms/136021.107")).left(1), QByteArray("\x02"));
    QCOMPARE(dialogs.openRequests.size(), 1u);
    QVERIFY(panelShowsAll(form));

    form.watchBox()->setChecked(false);
    QVERIFY(writeFile(source, sRecordSource(0x4000, {0x03})));
    // Nothing is watched now: give a notification every chance to arrive, then look.
    QTest::qWait(500);
    QCOMPARE(readFile(path("roms/136021.107")).left(1), QByteArray("\x02"));
  }

  // `make clean` removes the source's folder and makes it again: the window's watch goes on,
  // for every later change as well.
  void watchSurvivesTheSourceFolderRemovedAndMadeAgain() {
    FakeDialogs dialogs;
    std::unique_ptr<TForm1> watching;
    splitWatchedSound(dialogs, &watching);
    if (QTest::currentTestFailed()) return;
    TForm1& form = *watching;
    const QString source = path("src/sound.s19");
    const char* const times[] = {"(2nd time)", "(3rd time)", "(4th time)"};
    for (int round = 0; round < 3; ++round) {
      if (round != 1) {
        QVERIFY(QDir(path("src")).removeRecursively());
        QVERIFY(QDir().mkpath(path("src")));
      }
      const auto byte = static_cast<std::uint8_t>(0x10 + round);
      QVERIFY(writeFile(source, sRecordSource(0x4000, {byte})));
      QTRY_VERIFY_WITH_TIMEOUT(
          panelText(form).section(u'\n', 0, 0).endsWith(QString::fromLatin1(times[round])), 60000);
      QCOMPARE(readFile(path("roms/136021.107")).left(1), QByteArray(1, char(byte)));
    }
    QVERIFY(form.watchBox()->isChecked());
    QVERIFY(dialogs.errors.empty());
  }

  // A writer that keeps the file open through a pause inside a record, longer than the watch
  // waits for a quiet writer: nothing is split, nothing is red, until the writer closes it.
  void watchWaitsForAWriterThatPauses() {
    FakeDialogs dialogs;
    std::unique_ptr<TForm1> watching;
    splitWatchedSound(dialogs, &watching);
    if (QTest::currentTestFailed()) return;
    const TForm1& form = *watching;
    const QString shown = panelText(form);
    std::map<std::uint16_t, std::vector<std::uint8_t>> blocks{{0x4000, std::vector<std::uint8_t>(256, 0x33)}};
    const QByteArray bytes = QByteArray::fromStdString(varnick::testing::sRecordSource(blocks));
    QFile file(path("src/sound.s19"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered));
    const qsizetype half = bytes.size() / 2 + 7;
    QCOMPARE(file.write(bytes.left(half)), half);
    QTest::qWait(4000);  // the writer's pause; the window's events go on meanwhile
    QCOMPARE(panelText(form), shown);
    QCOMPARE(file.write(bytes.mid(half)), bytes.size() - half);
    file.close();
    QTRY_VERIFY_WITH_TIMEOUT(panelText(form).section(u'\n', 0, 0).endsWith(QStringLiteral("(2nd time)")),
                             60000);
    QVERIFY2(!panelText(form).contains(QStringLiteral("\u2717")), qPrintable(panelText(form)));
    QCOMPARE(readFile(path("roms/136021.107")).left(1), QByteArray("\x33"));
  }

  // What a load passed over is named in the panel, with its line.
  void loadNotesAreShown() {
    // Segment 0x0800 (0x8000 up), then two bytes at 0x0000.
    QVERIFY(writeFile(path("page.hex"), ":020000020800F4\n:020000000102FB\n"));
    writeSetting("LastTargetDir", path("roms"));
    FakeDialogs dialogs;
    dialogs.openAnswers = {path("page.hex")};
    TForm1 form(dialogs, *settings_);
    form.show();
    QTest::mouseClick(form.Button2, Qt::LeftButton);
    QVERIFY2(panelText(form).contains(QStringLiteral(
                 "\u26A0 page.hex line 1: an Intel HEX segment address record (type 02, segment 0x0800) is "
                 "ignored")),
             qPrintable(panelText(form)));
    QVERIFY(panelShowsAll(form));
  }

  // A folder that comes back as something that can never be watched: the window says so and
  // unticks the box, which stays ticked in the settings for the next start.
  void watchThatCannotGoOnSaysSo() {
    FakeDialogs dialogs;
    std::unique_ptr<TForm1> watching;
    splitWatchedSound(dialogs, &watching);
    if (QTest::currentTestFailed()) return;
    TForm1& form = *watching;
    QVERIFY(QDir(path("src")).removeRecursively());
    QVERIFY(QFile::link(path("src"), path("src")));  // a link to itself
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.errors.size(), 1u, 60000);
    QCOMPARE(dialogs.errors[0].text,
             QStringLiteral("The watch stopped, no file is split again: cannot watch %1: Too many levels of "
                            "symbolic links.")
                 .arg(path("src")));
    QVERIFY(!form.watchBox()->isChecked());
    QVERIFY(form.watchLabel()->isHidden());
    QCOMPARE(readSetting("WatchSources"), std::string("1"));
  }

  // The box is remembered, and the line below it names the files it watches.
  void watchBoxIsRememberedAndNamesItsFiles() {
    const QString source = path("sound.s19");
    QVERIFY(writeFile(source, sRecordSource(0x4000, {0x01})));
    writeSetting("LastTargetDir", path("roms"));
    {
      FakeDialogs dialogs;
      TForm1 form(dialogs, *settings_);
      form.show();
      QVERIFY(!form.watchBox()->isChecked());
      QVERIFY(form.watchLabel()->isHidden());
      form.watchBox()->click();
      QCOMPARE(readSetting("WatchSources"), std::string("1"));
    }
    FakeDialogs dialogs;
    dialogs.openAnswers = {source};
    TForm1 form(dialogs, *settings_);
    form.show();
    QVERIFY(form.watchBox()->isChecked());
    QVERIFY(form.watchLabel()->isVisible());
    QVERIFY2(form.watchLabel()->text().startsWith(QStringLiteral("watching nothing yet")),
             qPrintable(form.watchLabel()->text()));
    QTest::mouseClick(form.Button3, Qt::LeftButton);
    QCOMPARE(form.watchLabel()->text(), QStringLiteral("watching sound.s19"));
    QCOMPARE(form.watchLabel()->toolTip(), source);
    QVERIFY(form.resultArea()->y() > form.watchLabel()->geometry().bottom());
    QVERIFY(panelShowsAll(form));
    form.watchBox()->click();
    QCOMPARE(readSetting("WatchSources"), std::string("0"));
    QVERIFY(form.watchLabel()->isHidden());
  }

  // After the directory chooser (and its "Create it?") closes, the window has the keyboard
  // again, so Ctrl+1 works without a click.
  void shortcutsWorkRightAfterTheDirectoryChooser() {
    // A chooser that is a real window, which takes the activation and gives it to no one.
    class WindowDialogs : public varnick::Dialogs {
     public:
      explicit WindowDialogs(FakeDialogs& fake) : fake_(fake) {}
      std::optional<QString> openFile(QWidget* parent, const varnick::OpenFileRequest& request) override {
        return fake_.openFile(parent, request);
      }
      std::optional<QString> selectDirectory(QWidget* parent, const QString& start,
                                             varnick::NamesChoice* names) override {
        QWidget chooser;
        chooser.show();
        QApplication::setActiveWindow(&chooser);
        if (!QTest::qWaitForWindowActive(&chooser)) return std::nullopt;
        chooser.hide();
        QApplication::setActiveWindow(nullptr);
        return fake_.selectDirectory(parent, start, names);
      }
      void showError(QWidget* parent, const QString& caption, const QString& text,
                     const QString& details) override {
        fake_.showError(parent, caption, text, details);
      }

     private:
      FakeDialogs& fake_;
    };
    FakeDialogs fake;
    fake.directoryAnswers = {path("roms")};
    WindowDialogs dialogs(fake);
    TForm1 form(dialogs, *settings_);
    form.show();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::mouseClick(form.Button4, Qt::LeftButton);
    QCOMPARE(fake.directoryStarts.size(), 1);
    QTRY_COMPARE(QApplication::activeWindow(), &form);
    QVERIFY(QApplication::focusWidget() != nullptr);
    QTest::keySequence(QApplication::focusWidget(), QKeySequence(Qt::ControlModifier | Qt::Key_1));
    QTRY_COMPARE(fake.openRequests.size(), 1u);
  }

 private:
  QString path(const QString& relative) const { return work_->filePath(relative); }

  /// Makes `*form` a shown window, its box ticked, that has split src/sound.s19 with Split Sound.
  void splitWatchedSound(FakeDialogs& dialogs, std::unique_ptr<TForm1>* form) {
    QVERIFY(QDir().mkpath(path("src")));
    const QString source = path("src/sound.s19");
    QVERIFY(writeFile(source, sRecordSource(0x4000, {0x01})));
    writeSetting("LastTargetDir", path("roms"));
    dialogs.openAnswers = {source};
    *form = std::make_unique<TForm1>(dialogs, *settings_);
    (*form)->show();
    (*form)->watchBox()->setChecked(true);
    QTest::mouseClick((*form)->Button3, Qt::LeftButton);
  }

  /// Stores "roms" as the target and has the open dialog answer main.s19, a whole main code.
  bool answerWithMainCode(FakeDialogs& dialogs) {
    if (!writeFile(path("main.s19"), fullMainCode())) return false;
    writeSetting("LastTargetDir", path("roms"));
    dialogs.openAnswers = {path("main.s19")};
    return true;
  }
  std::string readSetting(const char* key) const { return settings_->readString(kSection, key, kUnset); }
  void writeSetting(const char* key, const QString& value) {
    settings_->writeString(kSection, key, QFile::encodeName(value).toStdString());
  }

  std::unique_ptr<QTemporaryDir> work_;
  std::unique_ptr<SettingsStore> settings_;
  const QByteArray home_ = qgetenv("HOME");
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
