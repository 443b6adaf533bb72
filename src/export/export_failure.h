// How an export step that did not finish tells its caller why: the messages to show, in
// order (HTML as the message box shows them), whether the window must close because the
// export cannot work at all, or that the user cancelled (no message then).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "foundation/errors.h"

namespace mrw {

class ExportFailed : public Error {
 public:
  enum class Kind { Failed, CloseWindow, Cancelled };

  explicit ExportFailed(std::vector<std::string> messages, Kind kind = Kind::Failed)
      : Error(messages.empty() ? std::string("abgebrochen") : messages.back()),
        messages_(std::move(messages)),
        kind_(kind) {}
  static ExportFailed Cancel() { return ExportFailed({}, Kind::Cancelled); }

  const std::vector<std::string>& messages() const { return messages_; }
  Kind kind() const { return kind_; }
  bool cancelled() const { return kind_ == Kind::Cancelled; }

 private:
  std::vector<std::string> messages_;
  Kind kind_;
};

}  // namespace mrw
