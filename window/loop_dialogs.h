// The questions the emulator loop asks a person: the emulator's command line and the reference
// set. One small seam, so tests answer them without a person.
#pragma once

#include <QString>

#include <optional>

#include "loop_presenter.h"

class QWidget;

namespace varnick {

class LoopDialogs {
 public:
  virtual ~LoopDialogs() = default;
  /// Returns the command line the person typed (empty: none), or nothing when they cancelled.
  virtual std::optional<QString> askCommand(QWidget* parent, const QString& current) = 0;
  /// Returns the zip archive or directory the person chose, or nothing when they cancelled.
  virtual std::optional<QString> chooseReference(QWidget* parent, ReferenceKind kind, const QString& current) = 0;
};

/// The dialogs a person sees: a line of text, Qt's file and directory dialogs.
class QtLoopDialogs final : public LoopDialogs {
 public:
  std::optional<QString> askCommand(QWidget* parent, const QString& current) override;
  std::optional<QString> chooseReference(QWidget* parent, ReferenceKind kind, const QString& current) override;
};

}  // namespace varnick
