// The stand-in mail service: serves the mail pipe and answers every request with a
// complete reply. A send request (Action 3) becomes a mail: when the chosen account names
// an SMTP server, it is stored durably in the queue before the reply (Result 1, the queue
// id as message) and the sender delivers it; otherwise it is written into the outbox
// folder. A request that cannot be stored gets Result 0 and the reason.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "delivery_log.h"
#include "queue_runner.h"
#include "smtp_sender.h"

namespace mailservice {

enum class Mode {
  Normal,     // answer at once
  Slow,       // answer after `delay`
  NeverReply, // read requests, never answer (the client's reply wait runs out)
  Refuse,     // accept and hang up without reading or answering
};

struct Options {
  std::string socketFolder;  // "" = the user's runtime folder
  std::string pipeName;
  std::string outbox;
  std::string dataFolder;  // the queue, the failed mails and the delivery log
  SmtpSettings smtp;
  RetryPauses pauses;
  bool hold = false;  // take mails into the queue, deliver none (until started without)
  Mode mode = Mode::Normal;
  std::chrono::milliseconds delay{3000};
};

// Serves until `stop` becomes true. Returns the exit code.
int RunService(const Options& options, DeliveryLog& log, const std::atomic<bool>& stop);

}  // namespace mailservice
