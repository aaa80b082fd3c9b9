/*
 * Joins Qt's events to the emulator engine and the presenter, and shows what those two hold.
 * Clicks, timers and descriptor notifiers call the engine with the present time, and showStatus()
 * then reads the outcome back. In return the engine calls the EmulatorHost methods to have a
 * command's end and error output watched, and those notifiers must go before the command closes
 * its descriptors. The ROM list has a path of its own: a new target, reference set or change on
 * disk leads to refreshMarks(), which rebuilds the rows and marks_ together.
 */
#include "loop_panel.h"

#include <unistd.h>

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTime>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "local_path.h"

namespace varnick {

namespace {

// Reads the clock once, so that the three fields belong to one moment: separate readings around
// 10:59:59 could give 10:00:00.
ClockTime now() {
  const QTime time = QTime::currentTime();
  return {time.hour(), time.minute(), time.second()};
}

/// Makes the button `view`.
QPushButton* makeButton(const LoopControlView& view, QWidget* parent) {
  auto* button = new QPushButton(QString::fromUtf8(view.caption), parent);
  button->setObjectName(QString::fromUtf8(view.name));
  button->setToolTip(QString::fromUtf8(view.toolTip));
  // Lets Enter press the button while it has the focus, which outside a dialog is off by default.
  button->setAutoDefault(true);
  return button;
}

/// Colours the text of `label` by `role`, on the application's colours for such a label.
void colourText(QLabel* label, ColourRole role) {
  // The label's own palette may still hold the colour of an earlier role, so the new colour is
  // worked out from the application's palette.
  const QPalette base = QApplication::palette(label);
  const auto rgb = [](const QColor& colour) { return Rgb{colour.red(), colour.green(), colour.blue()}; };
  const Rgb colour = roleColour(role, rgb(base.color(QPalette::WindowText)), rgb(base.color(QPalette::Window)));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, QColor(colour.red, colour.green, colour.blue));
  label->setPalette(palette);
}

}  // namespace

LoopPanel::LoopPanel(SettingsStore& settings, QWidget* parent)
    : QWidget(parent),
      loop_(settings),
      startButton_(makeButton(kStartButton, this)),
      restartBox_(new QCheckBox(QString::fromUtf8(kRestartBox.caption), this)),
      status_(new QLabel(this)),
      referenceLabel_(new QLabel(this)),
      summary_(new QLabel(this)),
      romList_(new QTreeWidget(this)),
      copyButton_(makeButton(kCopyHashesButton, this)),
      targetWatch_(new QFileSystemWatcher(this)),
      marksTimer_(new QTimer(this)),
      stopTimer_(new QTimer(this)) {
  setObjectName(QString::fromUtf8(kLoopPanelName));
  auto* emulatorButton = makeButton(kEmulatorButton, this);
  restartBox_->setObjectName(QString::fromUtf8(kRestartBox.name));
  restartBox_->setToolTip(QString::fromUtf8(kRestartBox.toolTip));
  auto* referenceButton = makeButton(kReferenceButton, this);
  auto* referenceMenu = new QMenu(referenceButton);
  referenceButton->setMenu(referenceMenu);
  status_->setObjectName(QString::fromUtf8(kEmulatorStatusName));
  status_->setTextFormat(Qt::PlainText);
  status_->setWordWrap(true);  // a long status goes on below, never cut
  summary_->setObjectName(QString::fromUtf8(kMarksSummaryName));
  summary_->setTextFormat(Qt::PlainText);
  summary_->setWordWrap(true);
  referenceLabel_->setTextFormat(Qt::PlainText);
  // It takes the room its row leaves, and its text is shortened to that.
  referenceLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  romList_->setObjectName(QString::fromUtf8(kRomListName));
  QStringList headers;
  for (const char* header : kRomListHeaders) headers << QString::fromUtf8(header);
  romList_->setColumnCount(static_cast<int>(headers.size()));
  romList_->setHeaderLabels(headers);
  romList_->setRootIsDecorated(false);
  romList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  romList_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  romList_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  auto* emulatorRow = new QHBoxLayout;
  emulatorRow->addWidget(emulatorButton);
  emulatorRow->addWidget(startButton_);
  emulatorRow->addWidget(restartBox_);
  emulatorRow->addStretch();
  layout->addLayout(emulatorRow);
  layout->addWidget(status_);
  auto* referenceRow = new QHBoxLayout;
  referenceRow->addWidget(referenceButton);
  referenceRow->addWidget(referenceLabel_, 1);
  referenceRow->addWidget(copyButton_);
  layout->addLayout(referenceRow);
  layout->addWidget(summary_);
  layout->addWidget(romList_);

  connect(emulatorButton, &QPushButton::clicked, this, [this] { guarded([this] { chooseCommand(); }); });
  connect(startButton_, &QPushButton::clicked, this, [this] {
    guarded([this] {
      engine_.toggle(now());
      showStatus();
    });
  });
  // The timer repeats from checkStop(true) to checkStop(false). Each tick takes the engine one
  // step on, so the window never has to block until the emulator is gone.
  stopTimer_->setInterval(static_cast<int>(EmulatorLoop::kStopCheck.count()));
  connect(stopTimer_, &QTimer::timeout, this, [this] {
    guarded([this] {
      engine_.stepStop(now());
      showStatus();
    });
  });
  // Each further change starts the 200 ms anew: changes at 0, 50 and 120 ms give one refresh, at
  // about 320 ms.
  marksTimer_->setSingleShot(true);
  marksTimer_->setInterval(200);
  connect(marksTimer_, &QTimer::timeout, this, [this] { refreshMarks(); });
  connect(targetWatch_, &QFileSystemWatcher::directoryChanged, marksTimer_, qOverload<>(&QTimer::start));
  connect(restartBox_, &QCheckBox::toggled, this,
          [this](bool on) { guarded([this, on] { loop_.setRestartsAfterSplit(on); }); });
  for (const ReferenceMenuEntry& entry : kReferenceMenu) {
    const std::optional<ReferenceKind> kind = entry.kind;
    referenceMenu->addAction(QString::fromUtf8(entry.caption), this, [this, kind] {
      guarded([this, kind] {
        // The menu entry without a kind is the one that clears the reference set, stored as an
        // empty path.
        if (kind) {
          chooseReference(*kind);
          return;
        }
        loop_.setReferenceSet("");
        showReference();
        refreshMarks();
      });
    });
  }
  connect(copyButton_, &QPushButton::clicked, this, [this] { copyHashes(); });
  refreshMarks();
  showStatus();
}

// Left to Qt, these children would be deleted in the base class's destructor, when the member
// engine_ and its commands have already gone. Deleting a null pointer does nothing, so it does not
// matter which of them exist.
LoopPanel::~LoopPanel() {
  // Before their descriptors close with the commands, which the loop ends after this.
  delete endNotifier_;
  delete endPoll_;
  delete errorNotifier_;
}

// Qt does not support exceptions that leave a slot for its event loop, hence the guard. With none
// set, the handler is called directly and an exception passes on to the caller.
void LoopPanel::guarded(const std::function<void()>& handler) {
  if (guard_) {
    guard_(handler);
  } else {
    handler();
  }
}

void LoopPanel::load() {
  loop_.load();
  // Without this, setChecked() would emit toggled and hand the value just read to the presenter as
  // if a person had chosen it.
  const QSignalBlocker quiet(restartBox_);
  restartBox_->setChecked(loop_.restartsAfterSplit());
  showReference();
  refreshMarks();
  showStatus();
}

// Both members are set first, since watchTarget() and refreshMarks() read them. An empty directory
// ends the watch and empties the list.
void LoopPanel::setTargetDirectory(const std::string& directory, NamesChoice names) {
  targetDirectory_ = directory;
  names_ = names;
  watchTarget();
  refreshMarks();
}

void LoopPanel::watchTarget() {
  // The former target goes first, or writes there would still refresh the list. Qt warns about an
  // empty list or path, so neither is passed on.
  if (const QStringList watched = targetWatch_->directories(); !watched.isEmpty()) targetWatch_->removePaths(watched);
  if (!targetDirectory_.empty()) targetWatch_->addPath(fromLocalPath(targetDirectory_));
}

void LoopPanel::splitDone(bool good, const std::string& waitingOn) {
  refreshMarks();
  engine_.splitDone(good, waitingOn, now());
  showStatus();
}

void LoopPanel::startEmulator() {
  engine_.start(now());
  showStatus();
}

// The emulator may still be ending when stop() returns. The status then says so, and the ticks of
// stopTimer_ bring it up to date.
void LoopPanel::stopEmulator() {
  engine_.stop(now());
  showStatus();
}

// Replaces the watchers of the command before, so at most one error notifier is live, and either a
// notifier or a poll for the end. The error handler holds `command` by reference: forget() must
// run before that command is destroyed.
void LoopPanel::watch(RunningCommand& command) {
  delete errorNotifier_;
  errorNotifier_ = nullptr;
  if (const NativeWait errors = command.errorWait(); errors != kNoWait) {
    errorNotifier_ = new QSocketNotifier(static_cast<qintptr>(errors), QSocketNotifier::Read, this);
    // Read while the command runs and while it is being ended; deleted before the command is.
    connect(errorNotifier_, &QSocketNotifier::activated, this, [this, &command] { drainErrors(command); });
  }
  stopWatchingEnd();
  // Being called does not prove that the command has ended: the poll below calls this ten times a
  // second while it still runs.
  const auto noticeEnd = [this] {
    guarded([this] {
      engine_.noticeEnd(now());
      showStatus();
    });
  };
  if (const NativeWait end = command.endWait(); end != kNoWait) {
    endNotifier_ = new QSocketNotifier(static_cast<qintptr>(end), QSocketNotifier::Read, this);
    connect(endNotifier_, &QSocketNotifier::activated, this, noticeEnd);
  } else {
    // The system gives nothing to wait on: its end is looked for from time to time instead.
    endPoll_ = new QTimer(this);
    endPoll_->setInterval(100);
    connect(endPoll_, &QTimer::timeout, this, noticeEnd);
    endPoll_->start();
  }
}

void LoopPanel::stopWatchingEnd() {
  // Maybe called from their own notification: deleted once that is over.
  if (endNotifier_ != nullptr) {
    // Silenced at once, because the object lives on until the event loop deletes it. With the
    // pointer cleared as well, a second call does nothing and watch() can set up a new notifier
    // straight away.
    endNotifier_->setEnabled(false);
    endNotifier_->deleteLater();
    endNotifier_ = nullptr;
  }
  if (endPoll_ != nullptr) {
    endPoll_->stop();
    endPoll_->deleteLater();
    endPoll_ = nullptr;
  }
}

// Text that arrives together with the close is still passed on: closing only switches the notifier
// off.
void LoopPanel::drainErrors(RunningCommand& command) {
  bool closed = false;
  const std::string text = command.readErrors(&closed);
  // Every writer closed it: it would stay readable for ever.
  if (closed && errorNotifier_) errorNotifier_->setEnabled(false);
  if (text.empty()) return;
  // Passed on where the window's own errors go, as a terminal would have shown them.
  for (std::size_t at = 0; at < text.size();) {
    // write() may take only a part: of 5000 bytes it could take 4096, and the next turn sends the
    // other 904. An error ends the loop, but the engine still gets the whole text.
    const ssize_t written = ::write(STDERR_FILENO, text.data() + at, text.size() - at);
    if (written <= 0) break;
    at += static_cast<std::size_t>(written);
  }
  engine_.errorOutput(text);
}

// Ends the error watch alone; the watch for the end is left to stopWatchingEnd().
void LoopPanel::forget(RunningCommand&) {
  delete errorNotifier_;  // before its descriptor closes with the command
  errorNotifier_ = nullptr;
}

void LoopPanel::askCommand() { chooseCommand(); }

void LoopPanel::checkStop(bool on) {
  if (on) {
    stopTimer_->start();
  } else {
    stopTimer_->stop();
  }
}

QString LoopPanel::emulatorStatus() const { return status_->text(); }

std::int64_t LoopPanel::emulatorGroup() const {
  return engine_.running() ? engine_.running()->processGroup() : 0;
}


// Keeps nothing itself, but reads the text and the button anew from the presenter and the engine.
// Call it after an engine call, or the button could still say Start when a click would stop.
void LoopPanel::showStatus() {
  status_->setText(QString::fromStdString(loop_.status()));
  status_->setToolTip(fromLocalPath(loop_.command()));
  const LoopControlView& button = engine_.startButton();
  startButton_->setText(QString::fromUtf8(button.caption));
  startButton_->setToolTip(QString::fromUtf8(button.toolTip));
  fitHeight();
}

void LoopPanel::fitHeight() {
  // The wrapped lines' heights depend on the width the window gives: it lays the panel out anew.
  emit heightChanged();
}

void LoopPanel::chooseCommand() {
  const auto chosen = dialogs_->askCommand(this, fromLocalPath(loop_.command()));
  // A cancel keeps the stored command, while an accepted empty line is stored and so clears it.
  if (!chosen) return;
  loop_.setCommand(toLocalPath(*chosen));
  showStatus();
}

void LoopPanel::chooseReference(ReferenceKind kind) {
  const auto chosen = dialogs_->chooseReference(this, kind, fromLocalPath(loop_.referenceSet()));
  if (!chosen) return;
  // Stored first, since both calls below read the set back from the presenter.
  loop_.setReferenceSet(toLocalPath(*chosen));
  showReference();
  refreshMarks();
}

void LoopPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  showReference();  // shortened to the room the row leaves it
}

void LoopPanel::showReference() {
  const QString text = fromLocalPath(loop_.referenceLine());
  // As wide as the row leaves it once laid out, never wider than the design's line.
  const int room = isVisible() ? std::min(kReferenceLineWidth, referenceLabel_->width()) : kReferenceLineWidth;
  // Cut in the middle, so that the start of the path and the file name at its end stay readable;
  // the tooltip has the path in full.
  referenceLabel_->setText(referenceLabel_->fontMetrics().elidedText(text, Qt::ElideMiddle, room));
  referenceLabel_->setToolTip(fromLocalPath(loop_.referenceSet()));
}

// Adds the rows in the order of marks_, because copyHashes() uses a row's number as an index into
// it. Sorting the list, or changing just one of the two, would copy the wrong files. Clearing the
// list also drops the selection.
void LoopPanel::refreshMarks() {
  romList_->clear();
  marks_ = targetDirectory_.empty() ? std::vector<RomMark>() : romMarks(targetDirectory_, loop_.referenceSet(), names_);
  for (const RomMark& mark : marks_) {
    auto* item =
        new QTreeWidgetItem(romList_, {QString::fromStdString(mark.fileName), QString::fromStdString(mark.reference)});
    const QString tip = QString::fromStdString(romToolTip(mark));
    item->setToolTip(0, tip);
    item->setToolTip(1, tip);
  }
  // The namespace is named because the panel's own marksSummary() would hide this function.
  const MarksSummary summary = varnick::marksSummary(marks_, loop_.referenceColumnShown());
  summary_->setText(QString::fromStdString(summary.text));
  summary_->setVisible(!summary.text.empty());
  colourText(summary_, summary.colour);
  const int rows = romList_->topLevelItemCount();
  romList_->setColumnHidden(1, !loop_.referenceColumnShown());
  romList_->setVisible(rows > 0);
  copyButton_->setEnabled(rows > 0);
  // An empty list has no first row to measure. Otherwise the first row's height stands for that of
  // each row.
  const int rowHeight = rows > 0 ? romList_->sizeHintForRow(0) : 0;
  const int shownRows = std::min(rows, kRomListRows);
  // The height fits whole rows: with a header of 24 pixels, three shown rows of 20 and a frame of
  // 1, it is 24 + 60 + 2 = 86. Rows beyond kRomListRows are reached by scrolling.
  romList_->setFixedHeight(romList_->header()->sizeHint().height() + shownRows * rowHeight +
                           2 * romList_->frameWidth());
  fitHeight();
}

void LoopPanel::copyHashes() {
  std::vector<std::size_t> selected;
  // With no row selected, `selected` stays empty, which stands for all the files.
  for (QTreeWidgetItem* item : romList_->selectedItems())
    selected.push_back(static_cast<std::size_t>(romList_->indexOfTopLevelItem(item)));
  const std::string text = copiedHashes(marks_, selected);
  // An empty text leaves on the clipboard what was there before.
  if (!text.empty()) QApplication::clipboard()->setText(QString::fromStdString(text));
}

}  // namespace varnick
