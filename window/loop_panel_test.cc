// The emulator loop in the window, driven through the real window on the offscreen platform,
// with a stand-in emulator.
#include "loop_panel.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QScrollArea>
#include <QTest>
#include <QTreeWidget>

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <memory>

#include "fake_dialogs.h"
#include "main_window.h"
#include "result_panel.h"
#include "rom_identity.h"
#include "settings_store.h"
#include "split_fixtures.h"
#include "stand_in_emulator.h"
#include "stop_signals.h"
#include "zip_fixtures.h"

using varnick::FakeDialogs;
using varnick::LoopPanel;
using varnick::SettingsStore;
using varnick::TForm1;
using varnick::testing::groupGone;
using varnick::testing::StandInEmulator;

namespace {

constexpr int kLimit = 60000;  // ms: a bound on every wait for another process

/// Answers the loop's questions from queues.
class FakeLoopDialogs final : public varnick::LoopDialogs {
 public:
  std::optional<QString> askCommand(QWidget*, const QString&) override { return next(commands); }
  std::optional<QString> chooseReference(QWidget*, varnick::ReferenceKind, const QString&) override {
    return next(references);
  }
  // Answers, taken front first; an empty queue answers "cancelled".
  std::deque<QString> commands, references;

 private:
  static std::optional<QString> next(std::deque<QString>& answers) {
    if (answers.empty()) return std::nullopt;
    const QString answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

std::string soundSource(std::uint8_t seed) {
  return varnick::testing::sRecordSource(
      {{0x4000, varnick::testing::pattern(8192, 4)}, {0x6000, varnick::testing::pattern(8192, seed)}});
}

std::string bytes(std::uint8_t seed) {
  const auto pattern = varnick::testing::pattern(8192, seed);
  return std::string(pattern.begin(), pattern.end());
}

}  // namespace

class LoopPanelTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    work_ = std::make_unique<QTemporaryDir>();
    QVERIFY(work_->isValid());
    QVERIFY(QDir(work_->path()).mkpath("roms"));
    settings_ = std::make_unique<SettingsStore>(path("Tolmar.ini"));
    settings_->writeString("Settings", "LastTargetDir", path("roms"));
  }
  void cleanup() {
    settings_.reset();
    work_.reset();
  }

  // Started after a split, started again on the new ROM files after each good split, left
  // running after a failed one, started again after it ended by itself, ended with the window.
  void emulatorRestartsAfterEachGoodSplit() {
    StandInEmulator emulator(work_->path().toStdString());
    varnick::testing::writeBytes(path("sound.s19"), soundSource(5));
    varnick::testing::writeBytes(path("bad.s19"),
                                 varnick::testing::withWrongChecksum(varnick::testing::s1Record(0x4000, {1})));
    FakeDialogs dialogs;
    FakeLoopDialogs loopDialogs;
    auto form = std::make_unique<TForm1>(dialogs, *settings_);
    LoopPanel* panel = form->loopPanel();
    panel->setDialogs(loopDialogs);
    form->show();
    QCOMPARE(panel->emulatorStatus(), QStringLiteral("Emulator: none set"));

    loopDialogs.commands = {QString::fromStdString(emulator.command(path("roms")))};
    panel->chooseCommand();
    QCOMPARE(settings_->readString("Settings", "EmulatorCommand", ""), emulator.command(path("roms")));
    panel->restartBox()->setChecked(true);
    QCOMPARE(settings_->readString("Settings", "EmulatorRestart", ""), std::string("1"));

    auto splitSound = [&](const char* file) {
      dialogs.openAnswers = {QString::fromStdString(path(file))};
      QTest::mouseClick(form->Button3, Qt::LeftButton);
    };
    splitSound("sound.s19");
    QTRY_VERIFY_WITH_TIMEOUT(emulator.started(1), kLimit);
    QCOMPARE(emulator.soundRom(1), bytes(5));
    QCOMPARE(emulator.arguments(1), path("roms") + "\ntwo words\n");
    QVERIFY2(panel->emulatorStatus().startsWith("Emulator started "), qPrintable(panel->emulatorStatus()));
    const pid_t first = emulator.group(1);

    varnick::testing::writeBytes(path("sound.s19"), soundSource(60));
    splitSound("sound.s19");
    QTRY_VERIFY_WITH_TIMEOUT(emulator.started(2), kLimit);
    QCOMPARE(emulator.soundRom(2), bytes(60));
    QVERIFY(groupGone(first));
    QVERIFY2(panel->emulatorStatus().contains("restarted") &&
                 panel->emulatorStatus().endsWith("the one before ended by SIGTERM (Terminated)"),
             qPrintable(panel->emulatorStatus()));
    const pid_t second = emulator.group(2);

    splitSound("bad.s19");
    QCOMPARE(panel->emulatorStatus(),
             QStringLiteral("Emulator still runs the last good ROM files: the last split failed"));
    QVERIFY(!emulator.started(3));
    QVERIFY(!groupGone(second));

    emulator.quit();
    QTRY_VERIFY_WITH_TIMEOUT(panel->emulatorStatus().contains("ended by itself"), kLimit);
    QVERIFY2(panel->emulatorStatus().contains("exited with status 7"), qPrintable(panel->emulatorStatus()));
    varnick::testing::writeBytes(path("sound.s19"), soundSource(70));
    splitSound("sound.s19");
    QTRY_VERIFY_WITH_TIMEOUT(emulator.started(3), kLimit);
    QCOMPARE(emulator.soundRom(3), bytes(70));
    QVERIFY2(panel->emulatorStatus().startsWith("Emulator started "), qPrintable(panel->emulatorStatus()));
    const pid_t third = emulator.group(3);
    QCOMPARE(panel->emulatorGroup(), std::int64_t{third});

    form.reset();  // closing the window ends the emulator's whole group
    QVERIFY(groupGone(second));
    QVERIFY(groupGone(third));
  }

  // SIGTERM (or Ctrl-C, a closed terminal, SIGQUIT, SIGUSR1) ends the event loop instead of the
  // process, so the window closes and ends the emulator's whole group with it.
  void aStopSignalEndsTheEmulatorWithTheWindow_data() {
    QTest::addColumn<int>("signal");
    for (const int signal : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1}) QTest::newRow(strsignal(signal)) << signal;
  }
  void aStopSignalEndsTheEmulatorWithTheWindow() {
    QFETCH(int, signal);
    StandInEmulator emulator(work_->path().toStdString());
    settings_->writeString("Settings", "EmulatorCommand", emulator.command(path("roms")));
    QVERIFY(varnick::quitOnStopSignals());
    FakeDialogs dialogs;
    auto form = std::make_unique<TForm1>(dialogs, *settings_);
    form->show();
    form->loopPanel()->startEmulator();
    QTRY_VERIFY_WITH_TIMEOUT(emulator.started(1), kLimit);
    QTimer::singleShot(0, [signal] { ::kill(::getpid(), signal); });
    QTimer::singleShot(kLimit, [] { QApplication::exit(1); });  // a bound, should the signal be lost
    QCOMPARE(QApplication::exec(), 0);
    form.reset();
    QVERIFY(groupGone(emulator.group(1)));
  }

  // Each ROM file of the target is listed with its identity (tooltip, copy) and its mark
  // against the remembered reference set.
  void romFilesAreMarkedAgainstTheReference() {
    varnick::testing::writeBytes(path("sound.s19"), soundSource(5));
    std::string changed = bytes(5);
    changed[1] ^= 1;
    changed[2] ^= 1;
    changed[3] ^= 1;
    test_support::writeZip(path("ref.zip"), {{"136021.107", bytes(4)}, {"136021.208", changed}});
    FakeDialogs dialogs;
    FakeLoopDialogs loopDialogs;
    TForm1 form(dialogs, *settings_);
    LoopPanel* panel = form.loopPanel();
    panel->setDialogs(loopDialogs);
    form.show();
    QVERIFY(!panel->romList()->isVisible());  // nothing in the target yet
    dialogs.openAnswers = {QString::fromStdString(path("sound.s19"))};
    QTest::mouseClick(form.Button3, Qt::LeftButton);
    QTreeWidget* list = panel->romList();
    QCOMPARE(list->topLevelItemCount(), 2);
    QVERIFY(list->isVisible());
    QCOMPARE(list->topLevelItem(0)->text(1), QString());  // no reference set yet

    loopDialogs.references = {QString::fromStdString(path("ref.zip"))};
    panel->chooseReference(varnick::ReferenceKind::ZipArchive);
    QCOMPARE(settings_->readString("Settings", "ReferenceSet", ""), path("ref.zip"));
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("136021.107"));
    QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("= reference"));
    QCOMPARE(list->topLevelItem(1)->text(1), QStringLiteral("\u2260 reference (3 bytes)"));
    QVERIFY(panel->marksSummary()->isVisible());
    QCOMPARE(panel->marksSummary()->text(), QStringLiteral("\u2717 1 differs: 136021.208; 1 of 2 same"));
    const QString description =
        QString::fromStdString(varnick::romDescription(varnick::romIdentity("136021.208", bytes(5))));
    // Below the identity: where the file differs, and the reference's CRC32 to look it up by.
    const QString difference =
        QStringLiteral("differs in 3 bytes, first at offset 0x0001 (address 0x6001); the reference's CRC32 is %1")
            .arg(varnick::romIdentity("136021.208", changed).crc32, 8, 16, QLatin1Char('0'));
    QCOMPARE(list->topLevelItem(1)->toolTip(0), description + "\n" + difference);
    QCOMPARE(list->topLevelItem(0)->toolTip(0),
             QString::fromStdString(varnick::romDescription(varnick::romIdentity("136021.107", bytes(4)))));

    list->topLevelItem(1)->setSelected(true);
    panel->copyHashes();
    QCOMPARE(QApplication::clipboard()->text(), description + "\n");
    list->clearSelection();
    panel->copyHashes();
    QCOMPARE(QApplication::clipboard()->text().count(u'\n'), 2);

    // Remembered: a new window marks the files the same way at once.
    TForm1 again(dialogs, *settings_);
    again.show();
    QCOMPARE(again.loopPanel()->romList()->topLevelItem(1)->text(1), QStringLiteral("\u2260 reference (3 bytes)"));
    QVERIFY(again.resultArea()->y() > again.loopPanel()->geometry().bottom());

    // Another program writes the target: the marks follow.
    varnick::testing::writeBytes(path("roms/136021.208"), changed);
    QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItem(1)->text(1), QStringLiteral("= reference"), kLimit);
    QCOMPARE(panel->marksSummary()->text(), QStringLiteral("\u2713 2 of 2 same as the reference"));
  }

  // The start button says what a click does: Start, or Stop while the emulator runs, which
  // ends its whole group and says so.
  void startAndStopSayWhatTheyDo() {
    StandInEmulator emulator(work_->path().toStdString());
    settings_->writeString("Settings", "EmulatorCommand", emulator.command(path("roms")));
    FakeDialogs dialogs;
    TForm1 form(dialogs, *settings_);
    LoopPanel* panel = form.loopPanel();
    form.show();
    QCOMPARE(panel->startButton()->text(), QStringLiteral("Start"));
    QTest::mouseClick(panel->startButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(emulator.started(1), kLimit);
    QCOMPARE(panel->startButton()->text(), QStringLiteral("Stop"));
    QTest::mouseClick(panel->startButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(groupGone(emulator.group(1)), kLimit);
    QTRY_VERIFY_WITH_TIMEOUT(panel->emulatorStatus().startsWith("Emulator stopped "), kLimit);
    QVERIFY2(panel->emulatorStatus().startsWith("Emulator stopped ") &&
                 panel->emulatorStatus().endsWith(": ended by SIGTERM (Terminated)"),
             qPrintable(panel->emulatorStatus()));
    QCOMPARE(panel->startButton()->text(), QStringLiteral("Start"));

    // Ended by itself: the button follows.
    QTest::mouseClick(panel->startButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(emulator.started(2), kLimit);
    emulator.quit();
    QTRY_VERIFY_WITH_TIMEOUT(panel->emulatorStatus().contains("ended by itself"), kLimit);
    QCOMPARE(panel->startButton()->text(), QStringLiteral("Start"));
  }

  // An emulator that ends by itself with an error: the status shows the last lines of its error
  // output, which still reaches the window's own standard error.
  void theEmulatorsLastErrorLinesAreShown() {
    settings_->writeString("Settings", "EmulatorCommand",
                           "echo starting >&2; echo 'board: required ROM 136021.105.1l not found' >&2; exit 3");
    FakeDialogs dialogs;
    TForm1 form(dialogs, *settings_);
    LoopPanel* panel = form.loopPanel();
    form.show();
    panel->startEmulator();
    QTRY_VERIFY_WITH_TIMEOUT(panel->emulatorStatus().contains("ended by itself"), kLimit);
    QVERIFY2(panel->emulatorStatus().endsWith(": exited with status 3. Its last error lines:\nstarting\n"
                                              "board: required ROM 136021.105.1l not found"),
             qPrintable(panel->emulatorStatus()));
  }

  // An emulator that ignores SIGTERM never freezes the window: it is ended in the background,
  // the status says so, and it is killed after the grace time; a restart waits for that.
  void anEmulatorThatIgnoresTermIsEndedInTheBackground() {
    const std::string started = path("started");
    settings_->writeString("Settings", "EmulatorCommand",
                           "trap '' TERM; echo $$ >> '" + started + "'; while :; do sleep 1; done");
    FakeDialogs dialogs;
    TForm1 form(dialogs, *settings_);
    LoopPanel* panel = form.loopPanel();
    form.show();
    // Each start writes its line once it ignores SIGTERM.
    const auto lines = [&] {
      const std::string text = QFile::exists(QString::fromStdString(started)) ? varnick::testing::readBytes(started)
                                                                              : std::string();
      return std::count(text.begin(), text.end(), '\n');
    };
    panel->startEmulator();
    QTRY_COMPARE_WITH_TIMEOUT(lines(), 1, kLimit);
    const auto first = static_cast<pid_t>(panel->emulatorGroup());

    QElapsedTimer clicked;
    clicked.start();
    QTest::mouseClick(panel->startButton(), Qt::LeftButton);  // Stop
    QVERIFY2(clicked.elapsed() < 1000, qPrintable(QString::number(clicked.elapsed())));
    QCOMPARE(panel->emulatorStatus(), QStringLiteral("Ending the emulator that runs\u2026"));
    QVERIFY(!groupGone(first));
    QTRY_VERIFY_WITH_TIMEOUT(groupGone(first), kLimit);
    QTRY_VERIFY_WITH_TIMEOUT(panel->emulatorStatus().endsWith("after it ignored SIGTERM for 2 s"), kLimit);

    // A restart: the new one starts once the old one is gone, not beside it.
    panel->startEmulator();
    QTRY_VERIFY_WITH_TIMEOUT(panel->emulatorGroup() != 0, kLimit);
    const auto second = static_cast<pid_t>(panel->emulatorGroup());
    QTRY_COMPARE_WITH_TIMEOUT(lines(), 2, kLimit);
    clicked.restart();
    panel->startEmulator();
    QVERIFY2(clicked.elapsed() < 1000, qPrintable(QString::number(clicked.elapsed())));
    QCOMPARE(panel->emulatorStatus(), QStringLiteral("Ending the emulator that runs, to start it again once it has "
                                                     "ended\u2026"));
    QTRY_VERIFY_WITH_TIMEOUT(groupGone(second), kLimit);
    QTRY_VERIFY_WITH_TIMEOUT(panel->emulatorStatus().startsWith("Emulator restarted "), kLimit);
    QVERIFY(panel->emulatorGroup() != second && panel->emulatorGroup() != 0);
    QTRY_COMPARE_WITH_TIMEOUT(lines(), 3, kLimit);
  }

  // A file split in an earlier run of the window is watched as soon as the box is ticked.
  void watchCoversFilesRememberedFromEarlierRuns() {
    varnick::testing::writeBytes(path("sound.s19"), soundSource(5));
    settings_->writeString("Settings", "LastDirSound", path("sound.s19"));
    FakeDialogs dialogs;
    TForm1 form(dialogs, *settings_);
    form.show();
    form.watchBox()->setChecked(true);
    varnick::testing::writeBytes(path("sound.s19"), soundSource(80));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QString::fromStdString(path("roms/136021.208"))), kLimit);
    QTRY_COMPARE_WITH_TIMEOUT(varnick::testing::readBytes(path("roms/136021.208")), bytes(80), kLimit);
    QVERIFY(dialogs.openRequests.empty());
  }

  // A build that rewrites two watched files is one round: one restart, never a start on a set
  // with only one of them new. While one of them does not load, the emulator keeps running and
  // the status names it.
  void aWatchedRoundRestartsTheEmulatorOnce() {
    StandInEmulator emulator(work_->path().toStdString());
    const std::string mainCode = varnick::testing::sRecordSource({{0x8000, varnick::testing::pattern(8192, 1)}});
    varnick::testing::writeBytes(path("main.s19"), mainCode);
    varnick::testing::writeBytes(path("sound.s19"), soundSource(5));
    settings_->writeString("Settings", "LastDir", path("main.s19"));
    settings_->writeString("Settings", "LastDirSound", path("sound.s19"));
    settings_->writeString("Settings", "EmulatorCommand", emulator.command(path("roms")));
    settings_->writeString("Settings", "EmulatorRestart", "1");
    settings_->writeString("Settings", "SettleTime", "300");
    FakeDialogs dialogs;
    TForm1 form(dialogs, *settings_);
    LoopPanel* panel = form.loopPanel();
    form.show();
    form.watchBox()->setChecked(true);

    varnick::testing::writeBytes(path("main.s19"), mainCode);
    varnick::testing::writeBytes(path("sound.s19"), soundSource(60));
    QTRY_VERIFY_WITH_TIMEOUT(emulator.started(1), kLimit);
    QCOMPARE(emulator.soundRom(1), bytes(60));
    // The next change alone gives the next start: the two files above gave one.
    varnick::testing::writeBytes(path("sound.s19"), soundSource(70));
    QTRY_VERIFY_WITH_TIMEOUT(emulator.started(2), kLimit);
    QCOMPARE(emulator.soundRom(2), bytes(70));

    varnick::testing::writeBytes(path("main.s19"),
                                 mainCode + varnick::testing::withWrongChecksum(varnick::testing::s1Record(0x8000, {1})));
    varnick::testing::writeBytes(path("sound.s19"), soundSource(80));
    QTRY_COMPARE_WITH_TIMEOUT(panel->emulatorStatus(),
                              QStringLiteral("Emulator still runs the last good ROM files: the last split failed"), kLimit);
    QCOMPARE(varnick::testing::readBytes(path("roms/136021.208")), bytes(70));
    QVERIFY(!emulator.started(3));

    // A button press of the sound code alone is split, but main.s19 keeps the emulator waiting.
    dialogs.openAnswers = {QString::fromStdString(path("sound.s19"))};
    QTest::mouseClick(form.Button3, Qt::LeftButton);
    QCOMPARE(varnick::testing::readBytes(path("roms/136021.208")), bytes(80));
    QCOMPARE(panel->emulatorStatus(), QStringLiteral("Emulator still runs the last good ROM files: main.s19 does "
                                                     "not load; it starts again once that file loads"));
    QVERIFY(!emulator.started(3));

    varnick::testing::writeBytes(path("main.s19"), mainCode);
    QTRY_VERIFY_WITH_TIMEOUT(emulator.started(3), kLimit);
    QCOMPARE(emulator.soundRom(3), bytes(80));
  }

 private:
  std::string path(const char* relative) const { return QFile::encodeName(work_->filePath(relative)).toStdString(); }

  std::unique_ptr<QTemporaryDir> work_;
  std::unique_ptr<SettingsStore> settings_;
};

QTEST_MAIN(LoopPanelTest)
#include "loop_panel_test.moc"
