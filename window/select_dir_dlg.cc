/*
 * Lets a person pick or type a directory and hands back one absolute path. The tree, fed by a file
 * system model, writes each newly selected directory into the edit line, and OK reads only that
 * line, using the tree selection as the base for relative names. accept() resolves the text,
 * classifies what lies there, and lets chooserStep decide between staying open, warning, asking to
 * create, and accepting. The result is stored only on the accepting path, so a caller finds an
 * empty directory() after a cancel.
 */
#include "select_dir_dlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>

#include "presenter.h"

namespace varnick {

namespace {

/// Creates `directory` with its missing parents. Returns an empty text on success, else why not.
QString createDirectory(const QString& directory) {
  std::error_code error;
  // Passing an error_code makes failures come back as a value instead of an exception. The return
  // value is not the test, because it is also false when the directory already exists.
  std::filesystem::create_directories(QFile::encodeName(directory).toStdString(), error);
  if (!error) return {};
  return QString::fromStdString(
      cannotCreateDirectoryText(directory.toStdString(), QString::fromLocal8Bit(error.message()).toStdString()));
}

}  // namespace

QString targetDirectoryProblem(const QString& directory) {
  std::string problem;
  // The name is measured in file system bytes, not characters: "/" plus 300 "é" is 301 characters
  // but 1 + 2 * 300 = 601 bytes in UTF-8.
  varnick::targetDirectoryNameFits(QFile::encodeName(directory).toStdString(), &problem);
  return QString::fromStdString(problem);
}

namespace {
// Row i of the names box stands for entry i here. The constructor fills the box in this order and
// names() indexes back into it, so adding or reordering rows anywhere else would return the wrong
// choice.
constexpr NamesChoice kNamesChoices[] = {NamesChoice::Auto, NamesChoice::Mame, NamesChoice::Design};
}  // namespace

SelectDirDlg::SelectDirDlg(QWidget* parent, const QString& startDirectory, NamesChoice names)
    : QDialog(parent),
      model_(new QFileSystemModel(this)),
      tree_(new QTreeView(this)),
      edit_(new QLineEdit(this)),
      names_(new QComboBox(this)),
      buttons_(new QDialogButtonBox(
          QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this)) {
  setWindowTitle(QString::fromUtf8(kSelectDirectoryCaption));

  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setRootPath(QDir::rootPath());
  tree_->setModel(model_);
  tree_->setHeaderHidden(true);
  for (int column = 1; column < model_->columnCount(); ++column) tree_->hideColumn(column);

  auto* treeLabel = new QLabel(QStringLiteral("&Directories:"), this);
  treeLabel->setBuddy(tree_);
  auto* editLabel = new QLabel(QString::fromUtf8(kDirectoryNameLabel), this);
  editLabel->setBuddy(edit_);
  for (NamesChoice choice : kNamesChoices) {
    names_->addItem(QString::fromStdString(namesChoiceCaption(choice)));
    // The row just added is the last one, hence count() - 1.
    if (choice == names) names_->setCurrentIndex(names_->count() - 1);
  }
  auto* namesLabel = new QLabel(QString::fromUtf8(kRomNamesLabel), this);
  namesLabel->setBuddy(names_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(treeLabel);
  layout->addWidget(tree_, 1);
  layout->addWidget(editLabel);
  layout->addWidget(edit_);
  layout->addWidget(namesLabel);
  layout->addWidget(names_);
  layout->addWidget(buttons_);
  resize(420, 380);

  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            if (current.isValid()) edit_->setText(QDir::toNativeSeparators(model_->filePath(current)));
          });
  // The model reads directories in the background: keep the selection in view while the
  // directories above it fill in and are sorted, until the person takes the tree in hand.
  connect(model_, &QFileSystemModel::rowsInserted, this, &SelectDirDlg::scrollToSelection,
          Qt::QueuedConnection);
  // Queued, so the scroll runs from the event loop after the model's change has been delivered,
  // not in the middle of it.
  connect(model_, &QFileSystemModel::layoutChanged, this, &SelectDirDlg::scrollToSelection,
          Qt::QueuedConnection);
  // Mouse and wheel events over the rows reach the viewport, keys reach the tree, and the scroll
  // bar gets its own events, so all three are watched.
  for (QObject* part : {static_cast<QObject*>(tree_), static_cast<QObject*>(tree_->viewport()),
                        static_cast<QObject*>(tree_->verticalScrollBar())})
    part->installEventFilter(this);
  // Connected before showDirectory() below, so the first text already sets the state of OK. A name
  // of blanks alone disables it.
  connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(!text.trimmed().isEmpty());
  });
  connect(buttons_, &QDialogButtonBox::accepted, this, &SelectDirDlg::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &SelectDirDlg::reject);
  connect(buttons_, &QDialogButtonBox::helpRequested, this, [this] { showHelp(); });

  const QFileInfo start(startDirectory);
  showDirectory(!startDirectory.isEmpty() && start.isDir() ? start.absoluteFilePath()
                                                           : QDir::homePath());
  edit_->setFocus();
}

NamesChoice SelectDirDlg::names() const { return kNamesChoices[names_->currentIndex()]; }

QString SelectDirDlg::helpText() {
  return QString::fromUtf8(kSelectDirectoryHelp);
}

// Expands the ancestors only, so the directory itself is visible but stays closed. The edit line
// is set explicitly as well, so it shows the path even if the model yields no valid index for it.
void SelectDirDlg::showDirectory(const QString& path) {
  const QModelIndex index = model_->index(path);
  for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
    tree_->expand(parent);
  tree_->setCurrentIndex(index);
  edit_->setText(QDir::toNativeSeparators(path));
}

void SelectDirDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  scrollToSelection();
}

void SelectDirDlg::scrollToSelection() {
  if (followSelection_) tree_->scrollTo(tree_->currentIndex(), QAbstractItemView::PositionAtCenter);
}

// Only observes: the event still goes on to the base class. Scrolling done by the program sends
// none of these events, so it does not end the following.
bool SelectDirDlg::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::KeyPress:
      followSelection_ = false;
      break;
    default:
      break;
  }
  return QDialog::eventFilter(watched, event);
}

QString SelectDirDlg::selectedTreeDirectory() const {
  const QModelIndex current = tree_->currentIndex();
  return current.isValid() ? model_->filePath(current) : QDir::homePath();
}

// With "/srv" selected, "roms/../mame" gives "/srv/mame", while an absolute name ignores the
// selection. For "~/roms", mid(1) keeps the slash, giving the home directory plus "/roms"; "~x" is
// an ordinary relative name. Empty text must return early, or it would resolve to the selected
// directory.
QString SelectDirDlg::typedDirectory() const {
  QString text = QDir::fromNativeSeparators(edit_->text().trimmed());
  if (text.isEmpty()) return {};
  if (text == u"~")
    text = QDir::homePath();
  else if (text.startsWith(u"~/"))
    text = QDir::homePath() + text.mid(1);
  return QDir::cleanPath(QDir(selectedTreeDirectory()).absoluteFilePath(text));
}

void SelectDirDlg::accept() {
  const QString directory = typedDirectory();
  const QFileInfo info(directory);
  // The order matters: a missing path is also not a directory, so existence is tested before
  // isDir(). A name below a plain file, such as "file/board", counts as Missing; the person is
  // asked, creation then fails, and the warning keeps the chooser open.
  const TypedName kind = directory.isEmpty() ? TypedName::Empty
                         : !info.exists()    ? TypedName::Missing
                         : info.isDir()      ? TypedName::Directory
                                             : TypedName::File;
  const ChooserStep step = chooserStep(kind, QFile::encodeName(directory).toStdString(),
                                       QDir::toNativeSeparators(directory).toStdString());
  switch (step.action) {
    case ChooserStep::Action::Stay:
      return;
    case ChooserStep::Action::Warn:
      warn(QString::fromStdString(step.warning));
      return;
    case ChooserStep::Action::AskToCreate:
      if (!confirmCreate(directory)) return;
      if (const QString error = createDirectory(directory); !error.isEmpty()) {
        warn(error);
        return;
      }
      break;
    case ChooserStep::Action::Accept:
      break;
  }
  // Stored before the base call, which closes the dialog and emits its signals, so whoever reacts
  // to them can already read directory().
  directory_ = directory;
  QDialog::accept();
}

bool SelectDirDlg::confirmCreate(const QString&) {
  // Yes is the default button. Closing the box with Escape counts as No, so nothing is created.
  return QMessageBox::question(this, QString::fromUtf8(kCreateDirectoryQuestionCaption), QString::fromUtf8(kCreateDirectoryQuestion),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
         QMessageBox::Yes;
}

void SelectDirDlg::warn(const QString& text) {
  QMessageBox::warning(this, QString::fromUtf8(kSelectDirectoryCaption), text);
}

void SelectDirDlg::showHelp() {
  QMessageBox::information(this, QString::fromUtf8(kSelectDirectoryCaption), helpText());
}

}  // namespace varnick
