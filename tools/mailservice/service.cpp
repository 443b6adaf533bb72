#include "service.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <thread>

#include "delivery/accounts.h"
#include "foundation/instance_lock.h"
#include "delivery/ipc_message.h"
#include "delivery/mail_queue.h"
#include "delivery/send_mail.h"
#include "delivery/send_package.h"
#include "foundation/codepage.h"
#include "foundation/errors.h"
#include "foundation/guid.h"
#include "foundation/names.h"
#include "foundation/paths.h"
#include "foundation/pipe_transport.h"
#include "mail_message.h"
#include "queue_runner.h"

namespace mailservice {
namespace {

using mrw::PipeClock;
using mrw::PipeConnection;
using namespace std::chrono_literals;
namespace delivery = mrw::delivery;

// A client that connects and then sends nothing is dropped after this.
constexpr auto kIdleLimit = 30s;
constexpr auto kSlice = 200ms;
// Requests carry paths and short texts; anything larger is no request of ours.
constexpr int64_t kMaxField = 64ll * 1024 * 1024;

struct Context {
  const Options& options;
  delivery::MailQueue& queue;
  DeliveryLog& log;
  QueueRunner& runner;
};

class Session {
 public:
  Session(PipeConnection& connection, const std::atomic<bool>& stop) : connection_(connection), stop_(stop) {}

  // Reads exactly `size` bytes, giving up at the idle limit, when the peer hangs up, or
  // when the service is told to stop.
  bool Read(void* data, size_t size) {
    char* p = static_cast<char*>(data);
    const auto limit = PipeClock::now() + kIdleLimit;
    while (size > 0) {
      if (stop_) return false;
      const long n = connection_.ReadSome(p, size, std::min(PipeClock::now() + kSlice, limit));
      if (n == -ETIMEDOUT && PipeClock::now() < limit) continue;
      if (n <= 0) return false;
      p += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  bool ReadInt64(int64_t& value) {
    unsigned char bytes[8];
    if (!Read(bytes, 8)) return false;
    value = delivery::ReadInt64Le(bytes);
    return true;
  }

  bool ReadBlock(int64_t size, std::string& out) {
    out.clear();
    if (size <= 0) return true;
    if (size > kMaxField) return false;
    out.resize(static_cast<size_t>(size));
    return Read(out.data(), out.size());
  }

  bool Write(const std::string& bytes) {
    return connection_.WriteAll(bytes.data(), bytes.size(), PipeClock::now() + kIdleLimit) == 0;
  }

 private:
  PipeConnection& connection_;
  const std::atomic<bool>& stop_;
};

std::string Reply(const std::string& id, bool ok, const std::string& message) {
  delivery::TStreamStorage data;
  data.WriteInteger("Result", ok ? 1 : 0);
  data.WriteString("Message", message);
  return delivery::Int64Le(static_cast<int64_t>(id.size())) + id + delivery::Int64Le(static_cast<int64_t>(data.Bytes().size())) + data.Bytes();
}

std::string Text(const std::vector<delivery::NamedValue>& values, const char* name) {
  const delivery::NamedValue* value = delivery::FindNamedValue(values, name);
  return value ? value->AsText() : std::string();
}

std::string RfcDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char zone[8];
  std::strftime(zone, sizeof zone, "%z", &local);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %s", days[local.tm_wday], local.tm_mday,
                months[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, zone);
  return text;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The chosen account of a hand-over file (its first line). The file carries passwords and
// is read once: a hand-over file of ours (".sac", a plain file of the user's own) is
// deleted right after reading, so no copy of the passwords lingers for it.
std::optional<delivery::TACC> ReadHandOver(const std::string& path) {
  std::string bytes;
  if (path.empty() || !ReadWholeFile(path, bytes)) return std::nullopt;
  struct stat st {};
  if (path.ends_with(".sac") && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
    ::unlink(path.c_str());
  }
  delivery::TAccounts accounts;
  accounts.Read(bytes);
  if (accounts.Count() == 0) return std::nullopt;
  return accounts.Get(0);
}

// The wizard hands each package over as a copy in its send folder ("send.tmp" in the
// temporary folder). Once the mail that carries it is stored (queue or outbox) the copy
// is of no more use; a copy of anything else, or of someone else's, is left alone. A mail
// that could not be stored keeps its copy for the wizard's own clean-up.
void RemoveSendCopy(const std::string& path) {
  struct stat st {};
  if (std::filesystem::path(path).parent_path().filename() == delivery::kSendFolderPurpose &&
      ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
    ::unlink(path.c_str());
  }
}

std::string NewFileBase() {
  static std::atomic<int> counter{0};
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return std::string(stamp) + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

// An account without SMTP server: the mail goes into the outbox as a file.
bool WriteToOutbox(const Context& context, const OutgoingMail& mail, const std::string& text, std::string& message) {
  std::error_code ec;
  std::filesystem::create_directories(context.options.outbox, ec);
  const std::string folder = mrw::AddPathDelimiter(context.options.outbox);
  const std::string target = folder + NewFileBase() + ".eml";
  try {
    // Readers of the outbox only ever see complete messages.
    delivery::WriteFileDurably(target, text);
  } catch (const std::exception&) {
    message = "Postausgang kann nicht geschrieben werden: " + folder;
    return false;
  }
  message = target;
  context.log.Write("Mail an " + mail.to + " in " + target);
  return true;
}

// An account with SMTP server: the mail is queued for the sender.
bool Enqueue(const Context& context, const OutgoingMail& mail, const delivery::TACC& account, const std::string& text,
             std::string& message) {
  const auto to = EnvelopeAddresses(mail.to);
  const auto bcc = EnvelopeAddresses(mail.bcc);
  if (!to || to->empty()) {
    message = "Ungültige Empfängeradresse: " + mail.to;
    return false;
  }
  if (!bcc) {
    message = "Ungültige BCC-Adresse im Konto " + account.accountId + ": " + mail.bcc;
    return false;
  }
  delivery::QueuedMail queued;
  queued.smtp = {account.smtpServer, account.smtpPort, account.smtpUser, account.smtpPassword};
  queued.from = mail.fromAddress;
  const auto from = EnvelopeAddresses(queued.from);
  if (!from || from->size() != 1) {
    message = "Ungültige Absenderadresse im Konto " + account.accountId + ": " + queued.from;
    return false;
  }
  queued.recipients = *to;
  queued.recipients.insert(queued.recipients.end(), bcc->begin(), bcc->end());
  queued.to = mail.to;
  queued.subject = mail.subject;
  queued.message = text;
  try {
    const std::string id = context.queue.Add(std::move(queued));
    message = id;
    context.log.Write(id + ": Mail an " + mail.to + " für " + account.smtpServer + " in die Warteschlange gestellt");
  } catch (const std::exception& e) {
    message = std::string("Warteschlange kann nicht geschrieben werden: ") + e.what();
    return false;
  }
  context.runner.Wake();
  return true;
}

// Builds the mail of a send request and hands it on: to the queue when the chosen account
// names an SMTP server, else to the outbox. Returns whether it was stored and the reply's
// message text.
bool TakeMail(const Context& context, const std::vector<delivery::NamedValue>& values, std::string& message) {
  OutgoingMail mail;
  mail.to = Text(values, "email");
  mail.subject = Text(values, "subject");
  mail.htmlBody = Text(values, "body");
  if (const delivery::NamedValue* priority = delivery::FindNamedValue(values, "MessagePriority")) {
    mail.priority = priority->AsInteger().value_or(0);
  }
  // Read (and so consumed) whatever becomes of the request.
  const std::optional<delivery::TACC> account = ReadHandOver(Text(values, "accounts"));
  if (mail.to.empty()) {
    message = "Kein Empfänger angegeben";
    return false;
  }
  if (account) {
    mail.fromName = account->senderName;
    mail.fromAddress = account->senderAddress;
    mail.bcc = account->bcc;
    if (mail.fromAddress.empty() && account->smtpUser.find('@') != std::string::npos) mail.fromAddress = account->smtpUser;
  }
  if (mail.fromAddress.empty()) mail.fromAddress = mrw::GetUserNameStr() + "@localhost";

  const std::string attachment = Text(values, "attachments");
  if (!attachment.empty()) {
    if (!ReadWholeFile(attachment, mail.attachmentBytes)) {
      message = "Anhang kann nicht gelesen werden: " + attachment;
      return false;
    }
    mail.hasAttachment = true;
    mail.attachmentName = mrw::ExtractFileName(attachment);
  }

  const std::string guid = mrw::NewGuid();
  const bool queued = account && !account->smtpServer.empty();
  const std::string text =
      ComposeMail(mail, guid + "@" + mrw::GetComputerNameStr(), RfcDate(), "=_mrw_" + guid, !queued);
  const bool stored =
      queued ? Enqueue(context, mail, *account, text, message) : WriteToOutbox(context, mail, text, message);
  if (stored && !attachment.empty()) RemoveSendCopy(attachment);
  return stored;
}

void SleepUnlessStopped(std::chrono::milliseconds duration, const std::atomic<bool>& stop) {
  const auto end = PipeClock::now() + duration;
  while (!stop && PipeClock::now() < end) std::this_thread::sleep_for(std::min<PipeClock::duration>(50ms, end - PipeClock::now()));
}

void Serve(const Context& context, PipeConnection& connection, const std::atomic<bool>& stop) {
  const Options& options = context.options;
  if (options.mode == Mode::Refuse) return;
  Session session(connection, stop);
  for (;;) {
    int64_t idLength = 0;
    if (!session.ReadInt64(idLength) || idLength == -1) return;  // gone, or the end mark
    std::string id;
    std::string data;
    int64_t dataSize = 0;
    if (!session.ReadBlock(idLength, id) || !session.ReadInt64(dataSize) || !session.ReadBlock(dataSize, data)) return;

    bool ok = false;
    std::string message;
    try {
      const auto values = delivery::ReadNamedValues(data);
      const delivery::NamedValue* action = delivery::FindNamedValue(values, "Action");
      const int32_t code = action && action->AsInteger() ? *action->AsInteger() : 0;
      if (code == delivery::kActionAlive) {
        ok = true;
        message = "OK";
      } else if (code == delivery::kActionSend) {
        ok = TakeMail(context, values, message);
      } else {
        message = "Unbekannte Aktion " + std::to_string(code);
      }
    } catch (const std::exception& e) {
      message = std::string("Fehlerhafte Anfrage: ") + e.what();
    }
    if (!ok) context.log.Write(message);

    if (options.mode == Mode::NeverReply) {
      // Keep the line open without answering until the client gives up.
      char ignored[256];
      while (session.Read(ignored, sizeof ignored)) {
      }
      return;
    }
    if (options.mode == Mode::Slow) SleepUnlessStopped(options.delay, stop);
    if (stop || !session.Write(Reply(id, ok, message))) return;
  }
}

}  // namespace

int RunService(const Options& options, DeliveryLog& log, const std::atomic<bool>& stop) {
  mrw::IdentifierLock identifier;
  bool held = false;
  // A client testing the identifier holds it shared for a moment; try a few times.
  for (int attempt = 0; attempt < 20 && !(held = identifier.TryAcquire(options.socketFolder, delivery::kMailProgramIdentifier)); ++attempt) {
    std::this_thread::sleep_for(10ms);
  }
  if (!held) {
    log.Write("Der Maildienst läuft bereits");
    return 1;
  }
  delivery::MailQueue queue(options.dataFolder);
  QueueRunner runner(queue, log, options.smtp, options.pauses);
  if (!options.hold) runner.Start();
  const Context context{options, queue, log, runner};
  mrw::PipeListener listener(mrw::PipeSocketPath(options.socketFolder, options.pipeName));
  log.Write("bereit auf " + listener.path() + ", Warteschlange " + queue.DataFolder() + ", Postausgang " +
            options.outbox);
  while (!stop) {
    PipeConnection connection = listener.Accept(kSlice);
    if (connection.IsOpen()) Serve(context, connection, stop);
  }
  runner.Stop();
  log.Write("beendet");
  return 0;
}

}  // namespace mailservice
