// Test helper: a Dialogs that answers from queues and records what it was asked.
#pragma once

#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include <QStringList>

#include "dialogs.h"

namespace varnick {

class FakeDialogs final : public Dialogs {
 public:
  std::optional<QString> openFile(QWidget*, const OpenFileRequest& request) override {
    openRequests.push_back(request);
    return next(openAnswers);
  }
  std::optional<QString> selectDirectory(QWidget*, const QString& startDirectory, NamesChoice* names) override {
    directoryStarts.push_back(startDirectory);
    namesOffered.push_back(*names);
    std::optional<QString> answer = next(directoryAnswers);
    if (answer && !namesAnswers.empty()) {
      *names = namesAnswers.front();
      namesAnswers.pop_front();
    }
    return answer;
  }
  void showError(QWidget*, const QString& caption, const QString& text,
                 const QString& details) override {
    errors.push_back({caption, text, details});
  }

  // Answers, taken front first; an empty queue answers "cancelled".
  std::deque<std::optional<QString>> openAnswers;
  std::deque<std::optional<QString>> directoryAnswers;
  /// The names chosen with each directory answered; empty: the names offered stay.
  std::deque<NamesChoice> namesAnswers;

  std::vector<OpenFileRequest> openRequests;
  QStringList directoryStarts;
  std::vector<NamesChoice> namesOffered;
  struct Error {
    QString caption, text, details;
  };
  std::vector<Error> errors;

 private:
  static std::optional<QString> next(std::deque<std::optional<QString>>& answers) {
    if (answers.empty()) return std::nullopt;
    const bool chosen = answers.front().has_value();
    const QString answer = chosen ? *answers.front() : QString();
    answers.pop_front();
    if (!chosen) return std::nullopt;
    return answer;
  }
};

}  // namespace varnick
