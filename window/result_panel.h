// The panel below the split buttons: the last result of each split button, every ROM file on
// its own row, failures and warnings first, marked by a symbol as well as by colour.
#pragma once

#include <QString>
#include <QTextDocument>
#include <QTime>
#include <QWidget>

#include <array>
#include <optional>
#include <vector>

#include "rom_split.h"
#include "split_warnings.h"

namespace varnick {

/// What one press of a split button did.
struct SplitReport {
  QString action;  ///< The button's caption, "Split Sound".
  QString source;  ///< The source file's full path.
  QString target;  ///< The target directory the split wrote into.
  QTime time;      ///< When it ran.
  /// The split's result; nothing when it did not run, for the reason in `notRun`.
  std::optional<SplitResult> result;
  QString notRun;
  long failingLine = 0;  ///< The line a failed load stopped on; 0 when not known.
  std::vector<SplitWarning> warnings;
};

class ResultPanel : public QWidget {
  Q_OBJECT

 public:
  explicit ResultPanel(QWidget* parent = nullptr);

  /// Shows `report` as the result of the split button `kind`, in place of its last one.
  void showReport(SplitKind kind, SplitReport report);
  /// Sets the target directory the window now uses; results written elsewhere are marked as
  /// belonging to their old target.
  void setCurrentTarget(const QString& target);

  /// Returns everything the panel shows, as plain text, one line per row.
  QString text() const { return document_.toPlainText(); }
  /// Returns the height the panel needs to show everything at `width`.
  int heightForWidth(int width) const override;
  bool hasHeightForWidth() const override { return true; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Shown {
    SplitReport report;
    int times = 1;  ///< How often this source was split by this button in a row.
  };

  void render();

  std::array<std::optional<Shown>, 3> shown_;
  QString currentTarget_;
  mutable QTextDocument document_;
};

}  // namespace varnick
