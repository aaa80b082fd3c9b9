#include "main_window.h"

#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSocketNotifier>
#include <QStyle>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "dialogs.h"
#include "result_panel.h"
#include "select_dir_dlg.h"
#include "settings_store.h"
#include "watch.h"

namespace varnick {

namespace {

// The window's design: a 316 x 199 client area at 96 pixels per inch. The watch box stands
// one line below the last button, the result panel below it, and the window grows with the
// panel, keeping the bottom margin of the design. The labels right of the buttons take the width of their
// text; when the system's font is wider than the design's, the window widens with them so that no text is cut
// off.
constexpr int kClientWidth = 316;
constexpr int kLineHeight = 13;
constexpr int kWatchBoxTop = 184;
constexpr int kBottomMargin = 199 - kWatchBoxTop;
constexpr int kPanelGap = 6;  // between the watch box and the panel
constexpr int kRightMargin = 8;
constexpr int kFullWidthLabelMargin = kClientWidth - 305;  // Label1 spans all but this
constexpr int kFontPixelSize = 11;

const char kLastTargetDir[] = "LastTargetDir";
// A value no settings line can hold, to tell a missing key from any stored text.
const char kMissing[] = "\n";

/// What tells the three split buttons apart.
struct SplitButton {
  const char* key;
  SplitResult (RomSplitter::*action)(const std::string& source, const std::string& targetDirectory);
  const char* caption;
  const char* shortcut;
  const char* toolTip;
};

const SplitButton& splitButton(SplitKind kind) {
  static const SplitButton kButtons[] = {
      {"LastDir", &RomSplitter::SplitMainCode, "Split", "Ctrl+1",
       "Choose the main-code file and write its ROM files"},
      {"LastDirHi", &RomSplitter::SplitMPageHi, "Split MPageHi", "Ctrl+2",
       "Choose the page-Hi file (0x6000) and write the high page of 136021.214"},
      {"LastDirSound", &RomSplitter::SplitSound, "Split Sound", "Ctrl+3",
       "Choose the sound-code file and write its ROM files"},
  };
  return kButtons[static_cast<int>(kind)];
}

QFont windowFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(kFontPixelSize);
  return font;
}

QPushButton* makeButton(QWidget* parent, const char* name, const char* caption, const QRect& geometry) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  button->setObjectName(QString::fromUtf8(name));
  button->setGeometry(geometry);
  button->setAutoDefault(true);  // Enter clicks the focused button, as Space does.
  return button;
}

/// Gives `button` a shortcut that leaves its caption alone, and names it in the tooltip.
void setShortcut(QPushButton* button, const char* keys, const QString& toolTip) {
  const QKeySequence shortcut(QString::fromLatin1(keys));
  button->setShortcut(shortcut);
  button->setToolTip(QStringLiteral("%1 (%2)").arg(toolTip, shortcut.toString(QKeySequence::NativeText)));
}

QLabel* makeLabel(QWidget* parent, const char* name, const char* caption, const QRect& geometry) {
  auto* label = new QLabel(QString::fromUtf8(caption), parent);
  label->setObjectName(QString::fromUtf8(name));
  label->setGeometry(geometry);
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

QString fromLocalPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

std::string toLocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

/// Returns the one local file that `data` carries, or an empty text.
QString droppedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) return {};
  const QUrl url = data->urls().front();
  return url.isLocalFile() ? url.toLocalFile() : QString();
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
      Button1(makeButton(this, "Button1", "Split", {29, 64, 113, 25})),
      Label1(makeLabel(this, "Label1", "", {8, 8, 305, 13})),
      FlashFileOpenDialog(dialogs, this),
      Button2(makeButton(this, "Button2", "Split MPageHi", {29, 96, 113, 25})),
      Button3(makeButton(this, "Button3", "Split Sound", {29, 144, 113, 25})),
      Button4(makeButton(this, "Button4", "Target Path", {32, 32, 113, 25})),
      Label2(makeLabel(this, "Label2", "Set path to MAME ROMs", {160, 40, 120, 13})),
      Label3(makeLabel(this, "Label3", "Load main code S record", {160, 72, 119, 13})),
      Label4(makeLabel(this, "Label4", "Load 0x6000 page Hi S record", {160, 104, 145, 13})),
      Label5(makeLabel(this, "Label5", "Load sound code S record", {160, 152, 126, 13})),
      dialogs_(dialogs),
      settings_(settings),
      watchBox_(new QCheckBox(QStringLiteral("Split again when a file changes"), this)),
      resultPanel_(new ResultPanel(this)) {
  setWindowTitle(QStringLiteral("Nebulon ROM file splitter"));
  setWindowIcon(QIcon(QStringLiteral(":/varnick.svg")));
  setFont(windowFont());
  int clientWidth = kClientWidth;
  for (QLabel* label : {Label2, Label3, Label4, Label5}) {
    label->adjustSize();
    clientWidth = std::max(clientWidth, label->geometry().right() + 1 + kRightMargin);
  }
  Label1->resize(clientWidth - kFullWidthLabelMargin, Label1->height());
  watchBox_->setObjectName(QStringLiteral("WatchBox"));
  watchBox_->setToolTip(
      QStringLiteral("Watches the files split here and splits each again, with the same button, when it has "
                     "been written anew"));
  watchBox_->adjustSize();
  watchBox_->move(8, kWatchBoxTop);
  resultPanel_->setGeometry(8, watchBox_->geometry().bottom() + 1 + kPanelGap,
                            clientWidth - kFullWidthLabelMargin, kLineHeight);
  fitToResults();
  Label1->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  FlashFileOpenDialog.Filter = QStringLiteral("PIC|*.S19;*hex|All Files|*.*");

  setTabOrder(Button1, Button2);
  setTabOrder(Button2, Button3);
  setTabOrder(Button3, Button4);
  setTabOrder(Button4, watchBox_);

  const QString dropHint = QStringLiteral(", or drop a file here");
  setShortcut(Button1, splitButton(SplitKind::MainCode).shortcut,
              QString::fromUtf8(splitButton(SplitKind::MainCode).toolTip) + dropHint);
  setShortcut(Button2, splitButton(SplitKind::PageHi).shortcut,
              QString::fromUtf8(splitButton(SplitKind::PageHi).toolTip) + dropHint);
  setShortcut(Button3, splitButton(SplitKind::Sound).shortcut,
              QString::fromUtf8(splitButton(SplitKind::Sound).toolTip) + dropHint);
  setShortcut(Button4, "Ctrl+T", QStringLiteral("Choose the directory that receives the ROM files"));
  for (QPushButton* button : {Button1, Button2, Button3}) {
    button->setAcceptDrops(true);
    button->installEventFilter(this);
  }

  connect(Button1, &QPushButton::clicked, this, [this] { handleEvent([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this, [this] { handleEvent([this] { Button2Click(); }); });
  connect(Button3, &QPushButton::clicked, this, [this] { handleEvent([this] { Button3Click(); }); });
  connect(Button4, &QPushButton::clicked, this, [this] { handleEvent([this] { Button4Click(); }); });
  connect(watchBox_, &QCheckBox::toggled, this, [this] { handleEvent([this] { updateWatch(); }); });
  watchTimer_.setSingleShot(true);
  connect(&watchTimer_, &QTimer::timeout, this, [this] { handleEvent([this] { splitChangedFiles(); }); });

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()).topLeft());
  }
}

TForm1::~TForm1() = default;

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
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
    if (!droppedFile(drag->mimeData()).isEmpty()) drag->acceptProposedAction();
    return true;
  }
  if (event->type() == QEvent::Drop) {
    auto* drop = static_cast<QDropEvent*>(event);
    const QString file = droppedFile(drop->mimeData());
    if (file.isEmpty()) return true;
    drop->acceptProposedAction();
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
  const std::string stored = settings_.readString(kSettingsSection, kLastTargetDir, kMissing);
  targetChosen_ = stored != kMissing;
  setTargetDirectory(targetChosen_ ? stored : defaultTargetDirectory());
}

void TForm1::Button1Click() { runSplitButton(SplitKind::MainCode); }

void TForm1::Button2Click() { runSplitButton(SplitKind::PageHi); }

void TForm1::Button3Click() { runSplitButton(SplitKind::Sound); }

void TForm1::Button4Click() {
  const QString current = fromLocalPath(targetDirectory_);
  const auto chosen = dialogs_.selectDirectory(this, QFileInfo(current).isDir() ? current : QDir::homePath());
  if (!chosen) return;
  const QString directory = QDir::toNativeSeparators(*chosen);
  // Refused now rather than at every later split.
  if (const QString problem = targetDirectoryProblem(directory); !problem.isEmpty()) {
    dialogs_.showError(this, QString::fromUtf8(kApplicationTitle), problem, directory);
    return;
  }
  settings_.writeString(kSettingsSection, kLastTargetDir, toLocalPath(directory));
  targetChosen_ = true;
  setTargetDirectory(toLocalPath(directory));
}

void TForm1::runSplitButton(SplitKind kind) {
  const char* key = splitButton(kind).key;
  FlashFileOpenDialog.FileName =
      fromLocalPath(settings_.readString(kSettingsSection, key, defaultSourcePattern()));
  if (!FlashFileOpenDialog.Execute()) return;

  // Remembered before the load, so a file that fails to load is offered again next time.
  settings_.writeString(kSettingsSection, key, toLocalPath(FlashFileOpenDialog.FileName));
  split(kind, FlashFileOpenDialog.FileName);
}

void TForm1::splitDroppedFile(SplitKind kind, const QString& source) {
  const QString path = QFileInfo(source).absoluteFilePath();
  settings_.writeString(kSettingsSection, splitButton(kind).key, toLocalPath(path));
  split(kind, path);
}

void TForm1::split(SplitKind kind, const QString& source) {
  const SplitButton& button = splitButton(kind);
  SplitReport report;
  report.action = QString::fromUtf8(button.caption);
  report.source = source;
  report.target = fromLocalPath(targetDirectory_);
  report.time = QTime::currentTime();
  if (!targetChosen_) {
    report.notRun = QStringLiteral(
        "not split: no target directory chosen yet. Choose the directory for the ROM files with "
        "Target Path, then split again; no file was written.");
  } else {
    const WaitCursor busy;
    report.result = (splitter_.*button.action)(toLocalPath(source), targetDirectory_);
    // The image still holds this source: judge it before anything else loads.
    if (report.result->loaded())
      report.warnings = splitWarnings(kind, toLocalPath(QFileInfo(source).fileName()), button.caption);
    if (!report.result->notice.empty()) report.warnings.push_back({"", report.result->notice});
  }
  resultPanel_->showReport(kind, std::move(report));
  fitToResults();
  QString& last = lastSources_[static_cast<std::size_t>(kind)];
  if (last != source) {
    last = source;
    updateWatch();
  }
}

void TForm1::setTargetDirectory(const std::string& directory) {
  targetDirectory_ = directory;
  showElided(Label1, fromLocalPath(directory), Qt::ElideMiddle);
  resultPanel_->setCurrentTarget(fromLocalPath(directory));
  fitToResults();
}

void TForm1::fitToResults() {
  const int width = resultPanel_->width();
  resultPanel_->resize(width, std::max(kLineHeight, resultPanel_->heightForWidth(width)));
  // The panel spans the window as Label1 does.
  setFixedSize(width + kFullWidthLabelMargin, resultPanel_->geometry().bottom() + 1 + kBottomMargin);
  // Grown downwards: moved up as far as needed to stay whole on the screen.
  if (const QScreen* shownOn = screen(); shownOn != nullptr && isVisible()) {
    const QRect available = shownOn->availableGeometry();
    const int overhang = frameGeometry().bottom() - available.bottom();
    if (overhang > 0) move(x(), std::max(available.top(), y() - overhang));
  }
}

void TForm1::updateWatch() {
  delete watchNotifier_;
  watchNotifier_ = nullptr;
  watch_.reset();
  watchTimer_.stop();
  if (!watchBox_->isChecked()) return;
  std::vector<std::string> sources;
  for (const QString& source : lastSources_) {
    // A file typed into a directory that does not exist has nothing to watch yet.
    if (!source.isEmpty() && QFileInfo(source).absoluteDir().exists()) sources.push_back(toLocalPath(source));
  }
  if (sources.empty()) return;
  watch_ = std::make_unique<SourceWatch>(sources);
  watchNotifier_ = new QSocketNotifier(watch_->fd(), QSocketNotifier::Read, this);
  connect(watchNotifier_, &QSocketNotifier::activated, this, [this] {
    watch_->readNotifications(SourceWatch::Clock::now());
    scheduleWatchCheck();
  });
}

void TForm1::scheduleWatchCheck() {
  const auto deadline = watch_ ? watch_->deadline() : std::nullopt;
  if (!deadline) return;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - SourceWatch::Clock::now());
  watchTimer_.start(std::max<int>(0, static_cast<int>(wait.count())));
}

void TForm1::splitChangedFiles() {
  if (!watch_) return;
  const std::vector<std::string> changed = watch_->takeChanged(SourceWatch::Clock::now(), sourceLoads);
  const std::array<QString, 3> sources = lastSources_;  // split() may change the watch
  const SplitRun run(splitter_);  // one wait for a busy target, not one per file
  for (std::size_t kind = 0; kind < sources.size(); ++kind) {
    if (std::find(changed.begin(), changed.end(), toLocalPath(sources[kind])) != changed.end())
      split(static_cast<SplitKind>(kind), sources[kind]);
  }
  scheduleWatchCheck();
}

}  // namespace varnick
