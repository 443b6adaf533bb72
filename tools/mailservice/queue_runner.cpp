/*
 * Works the queue on its own thread. Run repeats Pass, which attempts every due entry and reports
 * when the next one falls due, then waits until that time, a Wake or a Stop. stop_ is read by both
 * threads and is passed to the SMTP send so a stop can cut an attempt short; woken_ is guarded by
 * mutex_.
 */
#include "queue_runner.h"

#include <algorithm>

#include "foundation/errors.h"

namespace mailservice {
namespace {

using namespace std::chrono_literals;
using mrw::delivery::NowMs;
using mrw::delivery::QueuedMail;
using mrw::delivery::QueueState;

std::string Recipients(const QueuedMail& mail) {
  std::string text;
  for (const auto& r : mail.recipients) text += (text.empty() ? "" : ", ") + r;
  return text;
}

}  // namespace

// Doubles from firstPause until longestPause is reached, which also bounds the loop. With 60 s and
// 3600 s, attempts 1, 2 and 3 give 60, 120 and 240 s, and attempt 7 gives 3840 s, capped to 3600
// s.
std::chrono::milliseconds RetryPauses::After(int attempts) const {
  std::chrono::milliseconds pause = firstPause;
  for (int n = 1; n < attempts && pause < longestPause; ++n) pause *= 2;
  return std::min(pause, longestPause);
}

QueueRunner::QueueRunner(mrw::delivery::MailQueue& queue, DeliveryLog& log, SmtpSettings smtp, RetryPauses pauses)
    : queue_(queue), log_(log), smtp_(std::move(smtp)), pauses_(pauses) {}

QueueRunner::~QueueRunner() { Stop(); }

// Call at most once: assigning to a thread that is still joinable terminates the program.
void QueueRunner::Start() { thread_ = std::thread([this] { Run(); }); }

void QueueRunner::Wake() {
  {
    std::lock_guard lock(mutex_);
    // Setting woken_ under the lock keeps a wake that arrives while Run is busy in Pass; the wait
    // predicate then sees it and returns at once.
    woken_ = true;
  }
  wake_.notify_one();
}

void QueueRunner::Stop() {
  stop_ = true;
  Wake();
  if (thread_.joinable()) thread_.join();
}

void QueueRunner::Run() {
  while (!stop_) {
    std::chrono::milliseconds wait = 1s;
    try {
      wait = Pass();
    } catch (const std::exception& e) {
      log_.Write(std::string("Warteschlange: ") + e.what());
    }
    std::unique_lock lock(mutex_);
    // The wait is clamped to 10 ms to 1 s: a due time already past still waits briefly, and the
    // queue is looked at again at least every second.
    wake_.wait_for(lock, std::clamp<std::chrono::milliseconds>(wait, 10ms, 1s), [this] { return woken_ || stop_.load(); });
    woken_ = false;
  }
}

std::chrono::milliseconds QueueRunner::Pass() {
  int64_t nextDue = NowMs() + 1000;
  for (const std::string& id : queue_.WaitingIds()) {
    if (stop_) break;
    const QueueState state = queue_.ReadState(id);
    if (state.nextAttemptMs > NowMs()) {
      nextDue = std::min(nextDue, state.nextAttemptMs);
      continue;
    }
    Attempt(id);
  }
  // An attempt can outlast nextDue, so the remaining time is floored at zero.
  return std::chrono::milliseconds(std::max<int64_t>(0, nextDue - NowMs()));
}

void QueueRunner::Attempt(const std::string& id) {
  const mrw::UniqueFd lock = queue_.TryLock(id);
  if (!lock.valid()) return;  // removed meanwhile, or a user's retry holds it a moment
  // The state is read again under the lock, because the entry may have been rescheduled since Pass
  // looked at it.
  QueueState state = queue_.ReadState(id);
  if (state.nextAttemptMs > NowMs()) return;
  std::optional<QueuedMail> mail;
  try {
    mail = queue_.Read(id);
  } catch (const std::exception& e) {
    state.lastError = e.what();
    queue_.MoveToFailed(id, state);
    log_.Write(id + ": nicht lesbar, nach \"failed\" verschoben: " + state.lastError);
    return;
  }
  if (!mail) return;

  // Counted before sending so the log names this attempt; a Stopped outcome writes no state, so
  // the count is not kept.
  ++state.attempts;
  const std::string where = SmtpUrl(mail->smtp) + (mail->smtp.user.empty() ? "" : " als " + mail->smtp.user);
  const std::string head = id + ": Versuch " + std::to_string(state.attempts) + " an " + Recipients(*mail) +
                           " über " + where + ": ";
  const SmtpOutcome outcome = SendOverSmtp(*mail, smtp_, stop_);
  switch (outcome.kind) {
    case SmtpOutcome::Delivered:
      queue_.MarkDelivered(id);
      log_.Write(head + "zugestellt (" + outcome.reply + ")");
      return;
    case SmtpOutcome::Stopped:
      log_.Write(head + outcome.reply);
      return;  // not counted: the next run tries again
    case SmtpOutcome::Permanent:
      state.lastError = outcome.reply;
      queue_.MoveToFailed(id, state);
      log_.Write(head + "abgelehnt, nach \"failed\" verschoben: " + outcome.reply);
      return;
    case SmtpOutcome::Temporary:
      break;
  }
  state.lastError = outcome.reply;
  // The give-up clock runs from sinceMs, or from the mail's creation time when sinceMs is zero.
  const int64_t since = state.sinceMs ? state.sinceMs : mail->createdMs;
  const int64_t now = NowMs();
  if (now - since >= pauses_.giveUpAfter.count()) {
    state.lastError = "Zustellung aufgegeben nach " + std::to_string(state.attempts) + " Versuchen: " + outcome.reply;
    queue_.MoveToFailed(id, state);
    log_.Write(head + outcome.reply + "; aufgegeben, nach \"failed\" verschoben");
    return;
  }
  const auto pause = pauses_.After(state.attempts);
  state.nextAttemptMs = now + pause.count();
  queue_.WriteState(id, state);
  log_.Write(head + outcome.reply + "; nächster Versuch in " + std::to_string(pause.count() / 1000) + " s");
}

}  // namespace mailservice
