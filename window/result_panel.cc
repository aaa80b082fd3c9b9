/*
 * Keeps the presenter's lines and paints them from a text document built out of them. render()
 * rebuilds that document with the current font, palette and width, so new lines and font or
 * palette changes go through it, while a resize only wraps the existing text anew. Measuring,
 * painting, copying and the accessible description all read the same document.
 */
#include "result_panel.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <cmath>

namespace varnick {
namespace {

/// Returns `colour` as Qt has it.
QColor qtColour(Rgb colour) { return QColor(colour.red, colour.green, colour.blue); }

/// Returns `colour` as the presenter takes it.
Rgb rgbOf(const QColor& colour) { return {colour.red(), colour.green(), colour.blue()}; }

}  // namespace

ResultPanel::ResultPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ResultPanel"));
  setAccessibleName(QString::fromUtf8(kResultPanelName));
  auto* copy = new QAction(QString::fromUtf8(kCopyResultsCaption), this);
  connect(copy, &QAction::triggered, this, &ResultPanel::copyResults);
  addAction(copy);
  setContextMenuPolicy(Qt::ActionsContextMenu);
  document_.setDocumentMargin(0);
  QTextOption option;
  // Paths are long words: break them anywhere rather than cut them off.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  document_.setDefaultTextOption(option);
  render();
}

void ResultPanel::showLines(std::vector<PanelLine> lines) {
  lines_ = std::move(lines);
  render();
}

void ResultPanel::copyResults() const { QGuiApplication::clipboard()->setText(text()); }

// The role is resolved against the palette of this moment, so text already rendered keeps its old
// colour until the next render().
QColor ResultPanel::colour(ColourRole role) const {
  return qtColour(
      roleColour(role, rgbOf(palette().color(QPalette::WindowText)), rgbOf(palette().color(QPalette::Window))));
}

void ResultPanel::render() {
  document_.clear();
  document_.setDefaultFont(font());
  QTextCursor cursor(&document_);
  QFont bold = font();
  bold.setBold(true);
  // Measured in bold, so that a mark in a bold span has room too.
  const QFontMetrics metrics(bold);
  // The width of a mark and its blank: wrapped lines start below the text, not the mark.
  int hang = 0;
  for (const Mark mark : kMarks)
    hang = std::max(hang, metrics.horizontalAdvance(QString::fromUtf8(markSymbol(mark)) + u' '));
  bool first = true;
  for (const PanelLine& line : lines_) {
    QTextBlockFormat block;
    block.setLeftMargin(line.indent * design::kPanelIndent + hang);
    // With a hang of 14 and no indent, the left margin is 14 and a marked first line starts at 14
    // - 14 = 0. Its wrapped lines and unmarked lines start at 14, level with the text.
    block.setTextIndent(line.marked ? -hang : 0);
    block.setTopMargin(line.opensSection ? design::kSectionGap : 0);
    // A cleared document still holds one empty block. The first line takes it over, since
    // inserting a block would leave an empty row on top.
    if (first) {
      cursor.setBlockFormat(block);
      first = false;
    } else {
      cursor.insertBlock(block);
    }
    for (const PanelSpan& span : line.spans) {
      QTextCharFormat format;
      format.setForeground(colour(span.colour));
      if (span.bold) format.setFontWeight(QFont::Bold);
      if (span.italic) format.setFontItalic(true);
      cursor.insertText(QString::fromStdString(span.text), format);
    }
  }
  document_.setTextWidth(width());
  setAccessibleDescription(text());  // what a screen reader reads of the painted text
  updateGeometry();
  update();
}

int ResultPanel::heightForWidth(int width) const {
  if (document_.isEmpty()) return fontMetrics().height();
  // Measuring wraps the shared document at the asked width, so the real width is put back
  // afterwards, or the next paint would use the wrong line breaks.
  document_.setTextWidth(width);
  const int height = static_cast<int>(std::ceil(document_.size().height()));
  document_.setTextWidth(this->width());
  return height;
}

void ResultPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette = palette();
  // The layout draws uncoloured text in the Text role, which belongs to input fields; this panel
  // stands on the window background.
  context.palette.setColor(QPalette::Text, palette().color(QPalette::WindowText));
  document_.documentLayout()->draw(&painter, context);
}

void ResultPanel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Fonts and colours are stored in the document, so a repaint alone would show the old ones.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) render();
}

void ResultPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  document_.setTextWidth(width());
}

}  // namespace varnick
