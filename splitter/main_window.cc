/*
 * Builds the fixed-size window and turns a click into a question, a stored setting, a split and a
 * status line. Button signals reach their handlers through handleEvent, so an exception derived
 * from std::exception ends in the error box instead of escaping into Qt's event loop. The target
 * directory is the state the handlers share: FormShow loads it when the window is shown,
 * Button4Click replaces it, and runSplitButton writes into it. Settings are stored before the work
 * that follows them, so a failed write stops the action early.
 */
#include "main_window.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>

#include <algorithm>

#include "dialogs.h"
#include "settings_store.h"

namespace varnick {

namespace {

// The window's design: a 316 x 199 client area at 96 pixels per inch, with the status line
// below the buttons taking one more line. The labels right of the buttons take the width of
// their text; when the system's font is wider than the design's, the window widens with them
// so that no text is cut off.
constexpr int kClientWidth = 316;
constexpr int kLineHeight = 13;
constexpr int kClientHeight = 199 + kLineHeight;
constexpr int kRightMargin = 8;
// 316 - 305 = 11 pixels, so a window widened to 340 gives these labels 329.
constexpr int kFullWidthLabelMargin = kClientWidth - 305;  // Label1 spans all but this
constexpr int kFontPixelSize = 11;

// Each split button has its own key, so each dialog offers the file last chosen there. Under a
// renamed key, values already stored would no longer be found and the default would be used.
const char kLastDir[] = "LastDir";
const char kLastDirHi[] = "LastDirHi";
const char kLastDirSound[] = "LastDirSound";
const char kLastTargetDir[] = "LastTargetDir";

QFont windowFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(kFontPixelSize);
  return font;
}

QPushButton* makeButton(QWidget* parent, const char* name, const char* caption,
                        const QRect& geometry) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  button->setObjectName(QString::fromUtf8(name));
  button->setGeometry(geometry);
  button->setAutoDefault(true);  // Enter clicks the focused button, as Space does.
  return button;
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
  // Measured against the label's present width and font, so both must be final before this runs.
  const QString shown = label->fontMetrics().elidedText(text, mode, label->contentsRect().width());
  label->setText(shown);
  // The empty tooltip also clears one left by an earlier, longer text.
  label->setToolTip(shown == text ? QString() : text);
}

QString fromLocalPath(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string toLocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

/// Shows the busy cursor while a split runs in the window's thread.
class WaitCursor {
 public:
  // Qt keeps override cursors on a stack, so each one set needs one restore; the destructor gives
  // it even when the split throws.
  WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  // A copy would restore the cursor a second time.
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

// Members are built in the header's order, which puts dialogs_ after FlashFileOpenDialog; that is
// why the dialog is given the parameter and not the member.
TForm1::TForm1(Dialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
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
      StatusLabel(makeLabel(this, "StatusLabel", "", {8, 184, 305, kLineHeight})),
      dialogs_(dialogs) {
  setWindowTitle(QStringLiteral("Nebulon ROM file splitter"));
  // Must come before the labels are measured, since they inherit this font.
  setFont(windowFont());
  int clientWidth = kClientWidth;
  for (QLabel* label : {Label2, Label3, Label4, Label5}) {
    label->adjustSize();
    // QRect::right() is the last pixel inside, hence the + 1. A Label4 at x 160 that needs 160
    // pixels ends at 320, and the margin of 8 makes the window 328 wide; at the design's 145 the
    // sum is 313 and 316 stands.
    clientWidth = std::max(clientWidth, label->geometry().right() + 1 + kRightMargin);
  }
  for (QLabel* label : {Label1, StatusLabel})
    label->resize(clientWidth - kFullWidthLabelMargin, label->height());
  setFixedSize(clientWidth, kClientHeight);
  Label1->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  StatusLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  FlashFileOpenDialog.Filter = QStringLiteral("PIC|*.S19;*hex|All Files|*.*");

  // Target Path stands at the top of the window but comes last in the tab order.
  setTabOrder(Button1, Button2);
  setTabOrder(Button2, Button3);
  setTabOrder(Button3, Button4);

  connect(Button1, &QPushButton::clicked, this, [this] { handleEvent(&TForm1::Button1Click); });
  connect(Button2, &QPushButton::clicked, this, [this] { handleEvent(&TForm1::Button2Click); });
  connect(Button3, &QPushButton::clicked, this, [this] { handleEvent(&TForm1::Button3Click); });
  connect(Button4, &QPushButton::clicked, this, [this] { handleEvent(&TForm1::Button4Click); });

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // Uses size(), so it has to follow setFixedSize.
    move(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry())
             .topLeft());
  }
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A spontaneous show is the window manager restoring the window, not the program showing it.
  if (!event->spontaneous()) handleEvent(&TForm1::FormShow);
}

void TForm1::handleEvent(void (TForm1::*handler)()) {
  try {
    (this->*handler)();
  } catch (const SettingsWriteError& error) {
    // This clause precedes the general one, which has no reason() to pass on.
    showException(dialogs_, this, QString::fromUtf8(error.what()),
                  QString::fromUtf8(error.reason()));
  } catch (const std::exception& error) {
    showException(dialogs_, this, QString::fromUtf8(error.what()));
  }
}

void TForm1::FormShow() {
  const SettingsStore store(SettingsStore::defaultPath());
  // Without a stored value the default is used. Whether the directory exists is not checked until
  // a split or the directory dialog needs it.
  setTargetDirectory(store.ReadString(kSettingsSection, kLastTargetDir, defaultTargetDirectory()));
}

void TForm1::Button1Click() { runSplitButton(kLastDir, &RomSplitter::SplitMainCode); }

void TForm1::Button2Click() { runSplitButton(kLastDirHi, &RomSplitter::SplitMPageHi); }

void TForm1::Button3Click() { runSplitButton(kLastDirSound, &RomSplitter::SplitSound); }

void TForm1::Button4Click() {
  SettingsStore store(SettingsStore::defaultPath());
  const QString current = fromLocalPath(targetDirectory_);
  // A target that does not exist is no place to start browsing, so the dialog then opens at the
  // home directory.
  const auto chosen =
      dialogs_.selectDirectory(this, QFileInfo(current).isDir() ? current : QDir::homePath());
  if (!chosen) return;
  const std::string directory = toLocalPath(QDir::toNativeSeparators(*chosen));
  // Written first: if this throws, the old target stays both in use and on show.
  store.WriteString(kSettingsSection, kLastTargetDir, directory);
  setTargetDirectory(directory);
}

void TForm1::runSplitButton(const char* key, SplitAction action) {
  SettingsStore store(SettingsStore::defaultPath());
  FlashFileOpenDialog.FileName =
      fromLocalPath(store.ReadString(kSettingsSection, key, defaultSourcePattern()));
  if (!FlashFileOpenDialog.Execute()) return;

  // Remembered before the load, so a file that fails to load is offered again next time.
  const std::string source = toLocalPath(FlashFileOpenDialog.FileName);
  store.WriteString(kSettingsSection, key, source);

  SplitResult result;
  {
    // The inner block restores the normal cursor before the status is shown.
    const WaitCursor busy;
    // One splitter_ serves all clicks because it keeps the paged ROM's buffer: while 136021.214
    // does not exist in the target, the page this split does not supply comes from there.
    result = (splitter_.*action)(source, targetDirectory_);
  }
  showStatus(FlashFileOpenDialog.FileName, result);
}

void TForm1::setTargetDirectory(const std::string& directory) {
  // Splits use this whole path; the label's text may be shortened and must not be read back.
  targetDirectory_ = directory;
  showElided(Label1, fromLocalPath(directory), Qt::ElideMiddle);
}

void TForm1::showStatus(const QString& source, const SplitResult& result) {
  statusText_ = QFileInfo(source).fileName() + QStringLiteral(": ") +
                QString::fromUtf8(result.summary());
  QPalette palette = StatusLabel->palette();
  // Set for both outcomes, so a good split clears the red of a failed one. complete() is false
  // after a failed load as well as after an unwritten file.
  palette.setColor(QPalette::WindowText,
                   result.complete() ? this->palette().color(QPalette::WindowText) : Qt::darkRed);
  StatusLabel->setPalette(palette);
  showElided(StatusLabel, statusText_, Qt::ElideRight);
}

}  // namespace varnick
