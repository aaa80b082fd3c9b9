#include "loop_panel.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTime>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "local_path.h"
#include "rom_marks.h"
#include "settings_store.h"

namespace varnick {

namespace {

/// How many ROM files the list shows at once.
constexpr int kRomListRows = 4;

QString now() { return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")); }

QPushButton* smallButton(const QString& caption, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setAutoDefault(true);
  return button;
}

}  // namespace

LoopPanel::LoopPanel(SettingsStore& settings, QWidget* parent)
    : QWidget(parent),
      settings_(settings),
      startButton_(smallButton(QStringLiteral("Start"), this)),
      restartBox_(new QCheckBox(QStringLiteral("Restart after each split"), this)),
      status_(new QLabel(this)),
      referenceLabel_(new QLabel(this)),
      romList_(new QTreeWidget(this)),
      copyButton_(smallButton(QStringLiteral("Copy hashes"), this)) {
  setObjectName(QStringLiteral("LoopPanel"));
  auto* emulatorButton = smallButton(QStringLiteral("Emulator\u2026"), this);
  emulatorButton->setObjectName(QStringLiteral("EmulatorButton"));
  emulatorButton->setToolTip(QStringLiteral("Set the command line that starts the emulator"));
  startButton_->setObjectName(QStringLiteral("StartButton"));
  startButton_->setToolTip(QStringLiteral("Start the emulator now, ending the one that runs"));
  restartBox_->setObjectName(QStringLiteral("RestartBox"));
  restartBox_->setToolTip(QStringLiteral("After each split that wrote every ROM file, end the emulator and start it "
                                         "again on the new files"));
  auto* referenceButton = smallButton(QStringLiteral("Reference\u2026"), this);
  referenceButton->setObjectName(QStringLiteral("ReferenceButton"));
  referenceButton->setToolTip(QStringLiteral("Choose the ROM set the ROM files are compared with"));
  auto* referenceMenu = new QMenu(referenceButton);
  referenceButton->setMenu(referenceMenu);
  status_->setObjectName(QStringLiteral("EmulatorStatus"));
  status_->setTextFormat(Qt::PlainText);
  referenceLabel_->setTextFormat(Qt::PlainText);
  romList_->setObjectName(QStringLiteral("RomList"));
  romList_->setColumnCount(2);
  romList_->setHeaderLabels({QStringLiteral("ROM file"), QStringLiteral("Reference")});
  romList_->setRootIsDecorated(false);
  romList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  romList_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  romList_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  copyButton_->setObjectName(QStringLiteral("CopyHashesButton"));
  copyButton_->setToolTip(QStringLiteral("Copy name, size, CRC32 and SHA-1 of the selected ROM files (all when none "
                                         "is selected), as the emulator lists them"));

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
  layout->addWidget(romList_);

  connect(emulatorButton, &QPushButton::clicked, this, [this] { guarded([this] { chooseCommand(); }); });
  connect(startButton_, &QPushButton::clicked, this, [this] { guarded([this] { startEmulator(); }); });
  connect(restartBox_, &QCheckBox::toggled, this, [this](bool on) {
    guarded([this, on] { settings_.writeString(kSettingsSection, kEmulatorRestartKey, on ? "1" : "0"); });
  });
  referenceMenu->addAction(QStringLiteral("Zip archive\u2026"), this,
                           [this] { guarded([this] { chooseReference(ReferenceKind::ZipArchive); }); });
  referenceMenu->addAction(QStringLiteral("Directory\u2026"), this,
                           [this] { guarded([this] { chooseReference(ReferenceKind::Directory); }); });
  referenceMenu->addAction(QStringLiteral("None"), this, [this] {
    guarded([this] {
      settings_.writeString(kSettingsSection, kReferenceSetKey, "");
      reference_.clear();
      showReference();
      refreshMarks();
    });
  });
  connect(copyButton_, &QPushButton::clicked, this, [this] { copyHashes(); });
  refreshMarks();
  setStatus({});
}

LoopPanel::~LoopPanel() {
  delete endNotifier_;
  running_.reset();
}

void LoopPanel::guarded(const std::function<void()>& handler) {
  if (guard_) {
    guard_(handler);
  } else {
    handler();
  }
}

void LoopPanel::load() {
  command_ = fromLocalPath(settings_.readString(kSettingsSection, kEmulatorCommandKey, ""));
  reference_ = fromLocalPath(settings_.readString(kSettingsSection, kReferenceSetKey, ""));
  const QSignalBlocker quiet(restartBox_);
  restartBox_->setChecked(settings_.readString(kSettingsSection, kEmulatorRestartKey, "0") == "1");
  showReference();
  refreshMarks();
  setStatus({});
}

void LoopPanel::setTargetDirectory(const std::string& directory) {
  targetDirectory_ = directory;
  refreshMarks();
}

void LoopPanel::splitDone(bool good) {
  refreshMarks();
  if (command_.isEmpty() || !restartBox_->isChecked()) return;
  if (good) {
    startEmulator();
    return;
  }
  noticeEnd();
  if (running_ && !running_->ended())
    setStatus(QStringLiteral("Emulator still runs the last good ROM files: the last split failed"));
}

void LoopPanel::startEmulator() {
  if (command_.isEmpty()) {
    chooseCommand();
    if (command_.isEmpty()) return;
  }
  QString before;
  if (running_) {
    const bool endedBefore = running_->ended().has_value();
    delete endNotifier_;
    endNotifier_ = nullptr;
    const CommandEnd end = running_->stop();
    if (!endedBefore) before = QString::fromStdString(end.text());
    running_.reset();
  }
  std::string err;
  running_ = RunningCommand::start(toLocalPath(command_), &err);
  if (!running_) {
    setStatus(QStringLiteral("Emulator could not start: ") + QString::fromStdString(err));
    return;
  }
  if (running_->fd() >= 0) {
    endNotifier_ = new QSocketNotifier(running_->fd(), QSocketNotifier::Read, this);
    connect(endNotifier_, &QSocketNotifier::activated, this, [this] { noticeEnd(); });
  }
  setStatus(before.isEmpty() ? QStringLiteral("Emulator started %1").arg(now())
                             : QStringLiteral("Emulator restarted %1; the one before %2").arg(now(), before));
}

QString LoopPanel::emulatorStatus() const { return status_->text(); }

pid_t LoopPanel::emulatorGroup() const { return running_ ? running_->processGroup() : 0; }

void LoopPanel::noticeEnd() {
  if (!running_ || !endNotifier_) return;
  const auto end = running_->ended();
  if (!end) return;
  endNotifier_->deleteLater();
  endNotifier_ = nullptr;
  const QString again = restartBox_->isChecked() ? QStringLiteral("; it starts again after the next split") : QString();
  setStatus(QStringLiteral("Emulator ended by itself at %1: %2%3").arg(now(), QString::fromStdString(end->text()), again));
}

void LoopPanel::setStatus(const QString& text) {
  QString shown = text;
  if (shown.isEmpty())
    shown = command_.isEmpty() ? QStringLiteral("Emulator: none set") : QStringLiteral("Emulator: not running");
  status_->setText(shown);
  status_->setToolTip(command_);
  startButton_->setEnabled(true);
}

void LoopPanel::chooseCommand() {
  const auto chosen = dialogs_->askCommand(this, command_);
  if (!chosen) return;
  settings_.writeString(kSettingsSection, kEmulatorCommandKey, toLocalPath(*chosen));
  command_ = *chosen;
  if (!running_) setStatus({});
}

void LoopPanel::chooseReference(ReferenceKind kind) {
  const auto chosen = dialogs_->chooseReference(this, kind, reference_);
  if (!chosen) return;
  settings_.writeString(kSettingsSection, kReferenceSetKey, toLocalPath(*chosen));
  reference_ = *chosen;
  showReference();
  refreshMarks();
}

void LoopPanel::showReference() {
  const QString text = reference_.isEmpty() ? QStringLiteral("no reference set") : reference_;
  referenceLabel_->setText(referenceLabel_->fontMetrics().elidedText(text, Qt::ElideMiddle, 180));
  referenceLabel_->setToolTip(reference_);
}

void LoopPanel::refreshMarks() {
  const int rowsBefore = romList_->topLevelItemCount();
  romList_->clear();
  if (!targetDirectory_.empty()) {
    for (const RomMark& mark : romMarks(targetDirectory_, toLocalPath(reference_))) {
      auto* item = new QTreeWidgetItem(
          romList_, {QString::fromStdString(mark.fileName), QString::fromStdString(mark.reference)});
      QString tip = QString::fromStdString(mark.description);
      if (!mark.problem.empty()) tip += (tip.isEmpty() ? "" : "\n") + QString::fromStdString(mark.problem);
      item->setToolTip(0, tip);
      item->setToolTip(1, tip);
      item->setData(0, Qt::UserRole, QString::fromStdString(mark.description));
    }
  }
  const int rows = romList_->topLevelItemCount();
  romList_->setColumnHidden(1, reference_.isEmpty());
  romList_->setVisible(rows > 0);
  copyButton_->setEnabled(rows > 0);
  // A few rows show at once and the rest scroll, so the list leaves the result panel its room
  // at any scale.
  const int rowHeight = rows > 0 ? romList_->sizeHintForRow(0) : 0;
  const int shownRows = std::min(rows, kRomListRows);
  romList_->setFixedHeight(romList_->header()->sizeHint().height() + shownRows * rowHeight +
                           2 * romList_->frameWidth());
  adjustSize();
  if (rows != rowsBefore) emit heightChanged();
}

void LoopPanel::copyHashes() {
  QList<QTreeWidgetItem*> items = romList_->selectedItems();
  if (items.isEmpty())
    for (int i = 0; i < romList_->topLevelItemCount(); ++i) items << romList_->topLevelItem(i);
  QStringList lines;
  for (const QTreeWidgetItem* item : items) {
    const QString description = item->data(0, Qt::UserRole).toString();
    if (!description.isEmpty()) lines << description;
  }
  if (!lines.isEmpty()) QApplication::clipboard()->setText(lines.join(u'\n') + u'\n');
}

}  // namespace varnick
