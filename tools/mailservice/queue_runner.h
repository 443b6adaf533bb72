// The sender: a thread that works the mail queue. Each waiting entry whose time has come
// gets one SMTP attempt; a delivered entry leaves the queue, a refused one (5xx) moves to
// "failed" with the server's reply, and a temporary failure waits before the next attempt,
// the pauses growing from `firstPause` (doubling) up to `longestPause`, until `giveUpAfter`
// has passed since the entry was queued; then it too moves to "failed".
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "delivery/mail_queue.h"
#include "delivery_log.h"
#include "smtp_sender.h"

namespace mailservice {

struct RetryPauses {
  std::chrono::milliseconds firstPause{std::chrono::minutes(1)};
  std::chrono::milliseconds longestPause{std::chrono::hours(1)};
  std::chrono::milliseconds giveUpAfter{std::chrono::hours(48)};

  // The pause after the `attempts`-th failed attempt (1, 2, ...).
  std::chrono::milliseconds After(int attempts) const;
};

class QueueRunner {
 public:
  QueueRunner(mrw::delivery::MailQueue& queue, DeliveryLog& log, SmtpSettings smtp, RetryPauses pauses);
  ~QueueRunner();  // stops and joins the thread

  // Starts the thread; it looks at the queue at once (entries left from an earlier run).
  void Start();
  // Wakes the thread for a newly queued entry.
  void Wake();
  void Stop();

 private:
  void Run();
  // One pass over the queue; returns when the next entry is due (or a second from now).
  std::chrono::milliseconds Pass();
  void Attempt(const std::string& id);

  mrw::delivery::MailQueue& queue_;
  DeliveryLog& log_;
  SmtpSettings smtp_;
  RetryPauses pauses_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
  std::thread thread_;
};

}  // namespace mailservice
