// The panel below the split buttons: draws the lines the presenter decides, each mark and
// colour role in this window's colours, wrapped lines hanging below their text.
#pragma once

#include <QString>
#include <QTextDocument>
#include <QWidget>

#include <vector>

#include "presenter.h"

namespace varnick {

class ResultPanel : public QWidget {
  Q_OBJECT

 public:
  explicit ResultPanel(QWidget* parent = nullptr);

  /// Shows `lines` in place of what the panel showed.
  void showLines(std::vector<PanelLine> lines);

  /// Returns everything the panel shows, as plain text, one line per row.
  QString text() const { return document_.toPlainText(); }
  /// Puts text() on the clipboard (the panel's context menu does it).
  void copyResults() const;
  /// Returns the height the panel needs to show everything at `width`.
  int heightForWidth(int width) const override;
  bool hasHeightForWidth() const override { return true; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void render();
  QColor colour(ColourRole role) const;

  std::vector<PanelLine> lines_;
  mutable QTextDocument document_;
};

}  // namespace varnick
