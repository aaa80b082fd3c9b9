#include "result_panel.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFileInfo>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <cmath>
#include <map>

#include "load_explain.h"

namespace varnick {
namespace {

// Symbols that tell the state without colour.
const QString kFailed = QStringLiteral("\u2717");   // ✗
const QString kWarned = QStringLiteral("\u26A0");   // ⚠
const QString kWritten = QStringLiteral("\u2713");  // ✓

constexpr int kIndent = 14;  // of a section's rows below its header

enum class State { Written, Warned, Failed };

QColor stateColour(State state) {
  switch (state) {
    case State::Failed:
      return QColor(0x9B, 0x00, 0x00);
    case State::Warned:
      return QColor(0x8A, 0x4B, 0x00);
    case State::Written:
      break;
  }
  return QColor(0x1E, 0x6B, 0x1E);
}

const QString& stateSymbol(State state) {
  switch (state) {
    case State::Failed:
      return kFailed;
    case State::Warned:
      return kWarned;
    case State::Written:
      break;
  }
  return kWritten;
}

QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

/// Returns "1st", "2nd", "3rd", "4th", ... "11th", "21st".
QString ordinal(int number) {
  const int lastTwo = number % 100;
  const int last = number % 10;
  const char* suffix = (lastTwo >= 11 && lastTwo <= 13) ? "th"
                       : last == 1                      ? "st"
                       : last == 2                      ? "nd"
                       : last == 3                      ? "rd"
                                                        : "th";
  return QString::number(number) + QString::fromLatin1(suffix);
}

QString romName(const RowOutcome& row) {
  QString name = fromUtf8(row.fileName);
  if (row.placement == Placement::PagedLow) name += QStringLiteral(" (low page)");
  if (row.placement == Placement::PagedHigh) name += QStringLiteral(" (high page)");
  return name;
}

State stateOf(const SplitReport& report) {
  if (!report.result || !report.result->complete()) return State::Failed;
  return report.warnings.empty() ? State::Written : State::Warned;
}

/// Writes one section into a document: a header, then a row per ROM file, worst first.
class SectionWriter {
 public:
  /// `hang` is the width of a symbol and its blank: wrapped lines start below the text, not
  /// below the symbol.
  SectionWriter(QTextCursor& cursor, const QPalette& palette, int hang, bool first, bool oldTarget)
      : cursor_(cursor), palette_(palette), hang_(hang), first_(first), oldTarget_(oldTarget) {}

  void header(const SplitReport& report, int times) {
    const State state = stateOf(report);
    QString text = report.action + QStringLiteral(": ") + QFileInfo(report.source).fileName() +
                   QStringLiteral("   ") + report.time.toString(QStringLiteral("HH:mm:ss"));
    if (times > 1) text += QStringLiteral(" (%1 time)").arg(ordinal(times));
    block(0, first_ ? 0 : 6);
    write(stateSymbol(state) + u' ', colour(state), true);
    write(text, colour(state), true);
    if (oldTarget_) note(QStringLiteral("written to the old target %1").arg(report.target));
  }

  /// Adds a row of its own, greyed and without a symbol.
  void note(const QString& text) {
    block(1, 0);
    cursor_.insertText(text, muted(true));
  }

  /// Starts a row with the symbol of `state`, then `text`.
  void row(State state, const QString& text) {
    block(1, 0);
    write(stateSymbol(state) + u' ', colour(state), true);
    add(text);
  }

  /// Adds `text` to the current row.
  void add(const QString& text) { write(text, textColour(), false); }

  /// Adds `text` to the current row in italics: plain words beside a program's exact text.
  void aside(const QString& text) {
    QTextCharFormat format;
    format.setForeground(textColour());
    format.setFontItalic(true);
    cursor_.insertText(text, format);
  }

 private:
  void block(int indent, int topMargin) {
    QTextBlockFormat format;
    format.setLeftMargin(indent * kIndent + hang_);
    format.setTextIndent(-hang_);
    format.setTopMargin(topMargin);
    if (first_) {
      cursor_.setBlockFormat(format);
      first_ = false;
    } else {
      cursor_.insertBlock(format);
    }
  }

  void write(const QString& text, const QColor& colour, bool bold) {
    QTextCharFormat format;
    format.setForeground(colour);
    if (bold) format.setFontWeight(QFont::Bold);
    cursor_.insertText(text, format);
  }

  QColor colour(State state) const { return oldTarget_ ? grey() : stateColour(state); }
  QColor textColour() const { return oldTarget_ ? grey() : palette_.color(QPalette::WindowText); }

  /// Returns a grey between the text and its background, darker than disabled text, for
  /// results that belong to another target.
  QColor grey() const {
    const QColor text = palette_.color(QPalette::WindowText);
    const QColor back = palette_.color(QPalette::Window);
    return QColor((text.red() * 3 + back.red() * 2) / 5, (text.green() * 3 + back.green() * 2) / 5,
                  (text.blue() * 3 + back.blue() * 2) / 5);
  }

  QTextCharFormat muted(bool italic) const {
    QTextCharFormat format;
    format.setForeground(grey());
    format.setFontItalic(italic);
    return format;
  }

  QTextCursor& cursor_;
  const QPalette& palette_;
  int hang_;
  bool first_;
  bool oldTarget_;
};

void writeRows(SectionWriter& out, const SplitReport& report) {
  if (!report.result) {
    out.row(State::Failed, report.notRun);
    return;
  }
  const SplitResult& result = *report.result;
  if (!result.loaded()) {
    out.row(State::Failed,
            QStringLiteral("not loaded, no ROM file changed: ") + fromUtf8(result.loaderMessage));
    if (const std::string why = explainLoaderMessage(result.loaderMessage, report.failingLine); !why.empty())
      out.aside(QStringLiteral(" \u2014 ") + fromUtf8(why));
    return;
  }

  std::map<std::string, std::string> rowWarnings;
  for (const SplitWarning& warning : report.warnings)
    if (!warning.fileName.empty()) rowWarnings[warning.fileName] = warning.text;

  std::vector<const RowOutcome*> failed;
  for (const RowOutcome& row : result.rows)
    if (!row.written) failed.push_back(&row);
  const bool oneReason =
      failed.size() > 1 && std::all_of(failed.begin(), failed.end(), [&](const RowOutcome* row) {
        return row->error == failed.front()->error;
      });
  if (oneReason) {
    out.row(
        State::Failed,
        QStringLiteral("no ROM file written to %1: %2").arg(report.target, fromUtf8(failed.front()->error)));
  }
  for (const RowOutcome* row : failed) {
    out.row(State::Failed, romName(*row) + QStringLiteral("  not written"));
    if (!oneReason) out.add(QStringLiteral(": ") + fromUtf8(row->error));
  }
  for (const RowOutcome& row : result.rows) {
    const auto warning = rowWarnings.find(row.fileName);
    if (!row.written || warning == rowWarnings.end()) continue;
    out.row(State::Warned, romName(row) + QStringLiteral("  written, but ") + fromUtf8(warning->second));
  }
  for (const SplitWarning& warning : report.warnings)
    if (warning.fileName.empty()) out.row(State::Warned, fromUtf8(warning.text));
  for (const RowOutcome& row : result.rows)
    if (row.written && !rowWarnings.count(row.fileName))
      out.row(State::Written, romName(row) + QStringLiteral("  written"));
}

}  // namespace

ResultPanel::ResultPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ResultPanel"));
  setAccessibleName(QStringLiteral("Results of the splits"));
  document_.setDocumentMargin(0);
  QTextOption option;
  // Paths are long words: break them anywhere rather than cut them off.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  document_.setDefaultTextOption(option);
  render();
}

void ResultPanel::showReport(SplitKind kind, SplitReport report) {
  std::optional<Shown>& slot = shown_[static_cast<std::size_t>(kind)];
  const int times = slot && slot->report.source == report.source ? slot->times + 1 : 1;
  slot = Shown{std::move(report), times};
  render();
}

void ResultPanel::setCurrentTarget(const QString& target) {
  currentTarget_ = target;
  render();
}

void ResultPanel::render() {
  document_.clear();
  document_.setDefaultFont(font());
  QTextCursor cursor(&document_);
  QFont bold = font();
  bold.setBold(true);
  const QFontMetrics metrics(bold);
  int hang = 0;
  for (const QString* symbol : {&kFailed, &kWarned, &kWritten})
    hang = std::max(hang, metrics.horizontalAdvance(*symbol + u' '));
  bool first = true;
  for (const std::optional<Shown>& shown : shown_) {
    if (!shown) continue;
    const SplitReport& report = shown->report;
    const bool oldTarget = report.result && report.result->loaded() && report.target != currentTarget_;
    SectionWriter out(cursor, palette(), hang, first, oldTarget);
    out.header(report, shown->times);
    writeRows(out, report);
    first = false;
  }
  document_.setTextWidth(width());
  setAccessibleDescription(text());  // what a screen reader reads of the painted text
  updateGeometry();
  update();
}

int ResultPanel::heightForWidth(int width) const {
  if (document_.isEmpty()) return fontMetrics().height();
  document_.setTextWidth(width);
  const int height = static_cast<int>(std::ceil(document_.size().height()));
  document_.setTextWidth(this->width());
  return height;
}

void ResultPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette = palette();
  context.palette.setColor(QPalette::Text, palette().color(QPalette::WindowText));
  document_.documentLayout()->draw(&painter, context);
}

void ResultPanel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) render();
}

void ResultPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  document_.setTextWidth(width());
}

}  // namespace varnick
