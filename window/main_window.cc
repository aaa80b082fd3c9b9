#include "main_window.h"

#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QStyle>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "dialogs.h"
#include "local_path.h"
#include "loop_panel.h"
#include "result_panel.h"
#include "select_dir_dlg.h"
#include "settings_store.h"
#include "window_watch.h"

namespace varnick {

namespace {

using design::kBottomMargin;
using design::kFullWidthMargin;
using design::kLineHeight;
using design::kMargin;
using design::kPanelGap;

QFont windowFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(design::kFontPixelSize);
  return font;
}

QRect rectOf(const Geometry& geometry) {
  return {geometry.left, geometry.top, geometry.width, geometry.height};
}

/// Makes the button `view` with its shortcut, which leaves its caption alone and is named in
/// its tooltip.
QPushButton* makeButton(QWidget* parent, const ControlView& view) {
  auto* button = new QPushButton(QString::fromUtf8(view.caption), parent);
  button->setObjectName(QString::fromUtf8(view.name));
  button->setGeometry(rectOf(view.geometry));
  button->setAutoDefault(true);  // Enter clicks the focused button, as Space does.
  const QKeySequence shortcut(QString::fromLatin1(view.shortcut));
  button->setShortcut(shortcut);
  button->setToolTip(QString::fromStdString(
      toolTipText(view, shortcut.toString(QKeySequence::NativeText).toStdString())));
  return button;
}

QLabel* makeLabel(QWidget* parent, const ControlView& view) {
  auto* label = new QLabel(QString::fromUtf8(view.caption), parent);
  label->setObjectName(QString::fromUtf8(view.name));
  label->setGeometry(rectOf(view.geometry));
  label->setTextFormat(Qt::PlainText);  // Paths are shown as they are, never as markup.
  return label;
}

/// Shows `text` in `label`, shortened with "…" when it does not fit; the whole text is then
/// the label's tooltip.
void showElided(QLabel* label, const QString& text, Qt::TextElideMode mode) {
  const QString shown = label->fontMetrics().elidedText(text, mode, label->contentsRect().width());
  label->setText(shown);
  label->setToolTip(shown == text ? QString() : text);
}

ClockTime now() {
  const QTime time = QTime::currentTime();
  return {time.hour(), time.minute(), time.second()};
}

/// Returns how a drop offering `possible`, proposing `proposed`, is taken: as a copy or a link,
/// never as a move, which would let the dragging program delete the user's source.
Qt::DropAction safeDropAction(Qt::DropActions possible, Qt::DropAction proposed) {
  if (proposed == Qt::CopyAction || proposed == Qt::LinkAction) return proposed;
  if (possible & Qt::CopyAction) return Qt::CopyAction;
  if (possible & Qt::LinkAction) return Qt::LinkAction;
  return Qt::IgnoreAction;
}

/// Returns the local file that a drop of `data` splits, or an empty text.
QString droppedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return {};
  std::vector<std::string> files;
  for (const QUrl& url : data->urls())
    files.push_back(url.isLocalFile() ? toLocalPath(url.toLocalFile()) : std::string());
  const auto source = droppedSource(files);
  return source ? fromLocalPath(*source) : QString();
}

/// Shows the busy cursor while a split runs in the window's thread.
class WaitCursor {
 public:
  WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

TForm1::TForm1(Dialogs& dialogs, SettingsStore& settings, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      Button1(makeButton(this, splitButton(SplitKind::MainCode).button)),
      Label1(makeLabel(this, targetLine())),
      FlashFileOpenDialog(dialogs, this),
      Button2(makeButton(this, splitButton(SplitKind::PageHi).button)),
      Button3(makeButton(this, splitButton(SplitKind::Sound).button)),
      Button4(makeButton(this, targetButton())),
      Label2(makeLabel(this, targetButtonLabel())),
      Label3(makeLabel(this, splitButton(SplitKind::MainCode).label)),
      Label4(makeLabel(this, splitButton(SplitKind::PageHi).label)),
      Label5(makeLabel(this, splitButton(SplitKind::Sound).label)),
      dialogs_(dialogs),
      presenter_(settings),
      watchBox_(new QCheckBox(QString::fromUtf8(kWatchBoxCaption), this)),
      watchLabel_(new QLabel(this)),
      resultArea_(new QScrollArea(this)),
      resultPanel_(new ResultPanel),
      loopPanel_(new LoopPanel(settings, this)) {
  setWindowTitle(QString::fromUtf8(kWindowTitle));
  setWindowIcon(QIcon(QStringLiteral(":/varnick.svg")));
  setFont(windowFont());
  // The labels right of the buttons take the width of their text, and the window widens with
  // them when the system's font is wider than the design's.
  std::vector<int> labelRights;
  for (QLabel* label : {Label2, Label3, Label4, Label5}) {
    label->adjustSize();
    labelRights.push_back(label->geometry().right() + 1);
  }
  const int clientWidth = clientWidthFor(labelRights);
  Label1->resize(clientWidth - kFullWidthMargin, Label1->height());
  watchBox_->setObjectName(QString::fromUtf8(kWatchBoxName));
  watchBox_->setToolTip(QString::fromUtf8(kWatchBoxToolTip));
  watchBox_->adjustSize();
  watchBox_->move(kMargin, design::kWatchBoxTop);
  // Below the box, while it is ticked: the files it watches.
  watchLabel_->setObjectName(QString::fromUtf8(kWatchLabelName));
  watchLabel_->setGeometry(kMargin, watchBox_->geometry().bottom() + 1, clientWidth - kFullWidthMargin,
                           kLineHeight);
  watchLabel_->setForegroundRole(QPalette::PlaceholderText);
  watchLabel_->hide();
  // The emulator loop's panel stands between the watch box and the result panel.
  loopPanel_->setGuard([this](const std::function<void()>& handler) { handleEvent(handler); });
  connect(loopPanel_, &LoopPanel::heightChanged, this, [this] { fitToResults(); });
  resultArea_->setObjectName(QStringLiteral("ResultArea"));
  resultArea_->setFrameShape(QFrame::NoFrame);
  resultArea_->setBackgroundRole(QPalette::Window);
  resultArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // lines wrap instead
  resultArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  resultArea_->setFocusPolicy(Qt::NoFocus);  // the wheel and the scroll bar scroll it
  resultArea_->setWidget(resultPanel_);
  resultArea_->setGeometry(kMargin, watchBox_->geometry().bottom() + 1 + kPanelGap,
                           clientWidth - kFullWidthMargin, kLineHeight);
  fitToResults();
  Label1->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  FlashFileOpenDialog.Filter = QString::fromUtf8(kSourceFileFilter);

  setTabOrder(Button1, Button2);
  setTabOrder(Button2, Button3);
  setTabOrder(Button3, Button4);
  setTabOrder(Button4, watchBox_);
  for (QPushButton* button : {Button1, Button2, Button3}) {
    button->setAcceptDrops(true);
    button->installEventFilter(this);
  }

  connect(Button1, &QPushButton::clicked, this, [this] { handleEvent([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { handleEvent([this] { Button2Click(); }); });
  connect(Button3, &QPushButton::clicked, this, [this] { handleEvent([this] { Button3Click(); }); });
  connect(Button4, &QPushButton::clicked, this, [this] { handleEvent([this] { Button4Click(); }); });
  connect(watchBox_, &QCheckBox::toggled, this, [this] {
    handleEvent([this] {
      updateWatch();
      presenter_.rememberWatch(watchBox_->isChecked());
    });
  });
  watchTimer_.setSingleShot(true);
  connect(&watchTimer_, &QTimer::timeout, this, [this] { handleEvent([this] { splitChangedFiles(); }); });
  verifyTimer_.setInterval(SourceWatch::kVerifyInterval);
  connect(&verifyTimer_, &QTimer::timeout, this, [this] { handleEvent([this] { readWatch(); }); });

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()).topLeft());
  }
}

TForm1::~TForm1() = default;

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Another screen has another height to fit.
  if (QWindow* window = windowHandle())
    connect(window, &QWindow::screenChanged, this, &TForm1::fitToResults, Qt::UniqueConnection);
  // A spontaneous show is the window manager restoring the window, not the program showing it.
  if (!event->spontaneous()) handleEvent([this] { FormShow(); });
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  const SplitKind kinds[] = {SplitKind::MainCode, SplitKind::PageHi, SplitKind::Sound};
  const QPushButton* buttons[] = {Button1, Button2, Button3};
  const auto* at = std::find(std::begin(buttons), std::end(buttons), watched);
  if (at == std::end(buttons)) return QWidget::eventFilter(watched, event);
  const SplitKind kind = kinds[at - std::begin(buttons)];

  if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
    auto* drag = static_cast<QDragMoveEvent*>(event);
    const Qt::DropAction action = safeDropAction(drag->possibleActions(), drag->proposedAction());
    if (!droppedFile(drag->mimeData()).isEmpty() && action != Qt::IgnoreAction) {
      drag->setDropAction(action);
      drag->accept();
    } else {
      drag->ignore();
    }
    return true;
  }
  if (event->type() == QEvent::Drop) {
    auto* drop = static_cast<QDropEvent*>(event);
    const QString file = droppedFile(drop->mimeData());
    const Qt::DropAction action = safeDropAction(drop->possibleActions(), drop->proposedAction());
    if (file.isEmpty() || action == Qt::IgnoreAction) {
      drop->ignore();
      return true;
    }
    drop->setDropAction(action);
    drop->accept();
    handleEvent([this, kind, file] { splitDroppedFile(kind, file); });
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::handleEvent(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const SettingsWriteError& error) {
    showException(dialogs_, this, QString::fromUtf8(error.what()), QString::fromUtf8(error.reason()));
  } catch (const std::exception& error) {
    showException(dialogs_, this, QString::fromUtf8(error.what()));
  }
}

void TForm1::FormShow() {
  presenter_.FormShow();
  if (const std::string warning = presenter_.settingsWarning(); !warning.empty())
    dialogs_.showError(this, QString::fromUtf8(kApplicationTitle), QString::fromStdString(warning), {});
  loopPanel_->load();
  loopPanel_->setTargetDirectory(presenter_.targetDirectory(), presenter_.namesChoice());
  {
    // Ticked as remembered; the watch starts below, with the files split in earlier runs, so
    // the loop goes on after a restart.
    const QSignalBlocker quiet(watchBox_);
    watchBox_->setChecked(presenter_.watchRemembered());
  }
  showState(true);
}

void TForm1::Button1Click() { runSplitButton(SplitKind::MainCode); }

void TForm1::Button2Click() { runSplitButton(SplitKind::PageHi); }

void TForm1::Button3Click() { runSplitButton(SplitKind::Sound); }

void TForm1::Button4Click() {
  NamesChoice names = presenter_.namesChoice();
  const auto chosen = dialogs_.selectDirectory(this, fromLocalPath(presenter_.chooserStart()), &names);
  // The chooser and its question are gone: the keyboard is the window's again (a window
  // manager may leave no window active), so the shortcuts work at once.
  activateWindow();
  if (focusWidget() == nullptr) Button1->setFocus(Qt::ActiveWindowFocusReason);
  if (!chosen) return;
  const QString directory = QDir::toNativeSeparators(*chosen);
  if (std::string problem; !presenter_.chooseTarget(toLocalPath(directory), &problem)) {
    dialogs_.showError(this, QString::fromUtf8(kApplicationTitle), QString::fromStdString(problem), directory);
    return;
  }
  presenter_.chooseNames(names);
  loopPanel_->setTargetDirectory(presenter_.targetDirectory(), presenter_.namesChoice());
  showState(false);
}

void TForm1::runSplitButton(SplitKind kind) {
  FlashFileOpenDialog.FileName = fromLocalPath(presenter_.sourcePreset(kind));
  if (!FlashFileOpenDialog.Execute()) return;
  const WaitCursor busy;
  const bool watchChanged = presenter_.splitChosenFile(kind, toLocalPath(FlashFileOpenDialog.FileName), now());
  splitDone(watchChanged);
}

void TForm1::splitDroppedFile(SplitKind kind, const QString& source) {
  const WaitCursor busy;
  splitDone(presenter_.splitChosenFile(kind, toLocalPath(QFileInfo(source).absoluteFilePath()), now()));
}

void TForm1::splitDone(bool watchChanged) {
  tellLoop();
  showState(watchChanged);
}

void TForm1::tellLoop() {
  const LastSplit last = presenter_.lastSplit();
  if (last == LastSplit::NotRun) return;
  // The emulator starts only on a set whose every file's newest text loaded.
  const std::string waitingOn = last == LastSplit::Complete ? presenter_.waitingOn() : std::string();
  loopPanel_->splitDone(last == LastSplit::Complete && waitingOn.empty(), waitingOn);
}

void TForm1::showState(bool watchChanged) {
  showElided(Label1, fromLocalPath(presenter_.targetDirectory()), Qt::ElideMiddle);
  resultPanel_->showLines(presenter_.panel().lines());
  fitToResults();
  resultArea_->verticalScrollBar()->setValue(0);  // failures come first
  if (watchChanged) updateWatch();
}

void TForm1::fitToResults() {
  const int width = resultArea_->width();
  const QWidget* above = watchLabel_->isVisibleTo(this) ? static_cast<QWidget*>(watchLabel_) : watchBox_;
  // Its status and summary wrap: its height is the one for the width it gets.
  const int loopHeight =
      loopPanel_->hasHeightForWidth() ? loopPanel_->heightForWidth(width) : loopPanel_->sizeHint().height();
  loopPanel_->setGeometry(kMargin, above->geometry().bottom() + 1 + kPanelGap, width, loopHeight);
  resultArea_->move(kMargin, loopPanel_->geometry().bottom() + 1 + kPanelGap);
  PanelRoom room;
  room.wanted = resultPanel_->heightForWidth(width);
  room.panelTop = resultArea_->y();
  room.frameHeight = std::max(0, frameGeometry().height() - height());
  room.windowTop = y();
  room.lineHeight = kLineHeight;
  room.bottomMargin = kBottomMargin;
  room.shown = isVisible();
  const QScreen* shownOn = screen();
  if (shownOn != nullptr) {
    const QRect available = shownOn->availableGeometry();
    room.areaTop = available.top();
    room.areaBottom = available.top() + available.height();
  } else {
    // No screen to fit: every line shows.
    room.areaBottom = room.frameHeight + room.panelTop + std::max(kLineHeight, room.wanted) + kBottomMargin;
    room.shown = false;
  }
  const PanelFit fit = fitPanel(room);
  resultArea_->resize(width, fit.panelHeight);
  if (!fit.scrolls(room)) {
    resultPanel_->resize(width, std::max(kLineHeight, room.wanted));
  } else {
    // Beside the scroll bar the lines wrap narrower, and the panel grows again.
    const int narrower = width - resultArea_->verticalScrollBar()->sizeHint().width();
    resultPanel_->resize(narrower, std::max(kLineHeight, resultPanel_->heightForWidth(narrower)));
  }
  // The panel spans the window as Label1 does.
  setFixedSize(width + kFullWidthMargin, fit.clientHeight);
  if (fit.windowTop != room.windowTop) move(x(), fit.windowTop);
}

void TForm1::updateWatch() {
  if (watchNotifier_ != nullptr) {
    // Maybe called from its own notification: deleted once that is over.
    watchNotifier_->setEnabled(false);
    watchNotifier_->deleteLater();
    watchNotifier_ = nullptr;
  }
  watchTimer_.stop();
  verifyTimer_.stop();
  const std::vector<std::string> sources = presenter_.watchedSources();
  showWatched(sources);
  if (std::string problem; !watch_.restart(watchBox_->isChecked(), sources, &problem, presenter_.settleTime())) {
    stopWatch();
    throw std::runtime_error(problem);
  }
  if (!watch_.watching()) return;
  watchNotifier_ = new QSocketNotifier(watch_.fd(), QSocketNotifier::Read, this);
  connect(watchNotifier_, &QSocketNotifier::activated, this, [this] { handleEvent([this] { readWatch(); }); });
  verifyTimer_.start();
}

void TForm1::readWatch() {
  if (!watch_.watching()) return;
  if (std::string problem; !watch_.read(WindowWatch::Clock::now(), &problem)) {
    stopWatch();
    throw std::runtime_error(problem);
  }
  scheduleWatchCheck();
}

void TForm1::stopWatch() {
  {
    const QSignalBlocker quiet(watchBox_);  // unticked here, not by the user: not remembered
    watchBox_->setChecked(false);
  }
  updateWatch();
}

void TForm1::showWatched(const std::vector<std::string>& sources) {
  const bool shown = watchBox_->isChecked();
  watchLabel_->setVisible(shown);
  if (shown) {
    showElided(watchLabel_, QString::fromStdString(watchLineText(sources)), Qt::ElideRight);
    watchLabel_->setToolTip(fromLocalPath(watchToolTipText(sources)));
  }
  fitToResults();
}

void TForm1::scheduleWatchCheck() {
  const auto deadline = watch_.deadline();
  if (!deadline) return;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - WindowWatch::Clock::now());
  watchTimer_.start(std::max<int>(0, static_cast<int>(wait.count())));
}

void TForm1::splitChangedFiles() {
  if (!watch_.watching()) return;
  const std::vector<std::string> changed = watch_.takeChanged(WindowWatch::Clock::now());
  if (!changed.empty()) {
    // One round, one word to the loop: the emulator restarts once per round, not per file.
    showState(presenter_.splitChanged(changed, watch_.takenWithoutEnd(), now()));
    tellLoop();
  }
  scheduleWatchCheck();
}

}  // namespace varnick
