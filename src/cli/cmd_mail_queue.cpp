// mrw mail-queue: what the mail service still has to deliver, what failed and why; and
// retrying or removing one of them.
#include <ctime>
#include <iostream>

#include "cli/command.h"
#include "cli/table_text.h"
#include "foundation/dates.h"
#include "delivery/mail_queue.h"

namespace mrw::cli {
namespace {

std::string TimeText(int64_t ms) { return LocalTimeText(ms, "%d.%m.%Y %H:%M:%S"); }

int Run(const std::vector<std::string>& args) {
  const ParsedArgs a = ParseArgs(args, {"data", "retry", "remove"});
  if (!a.positional.empty()) throw UsageError("takes no positional arguments");
  if (a.Has("retry") && a.Has("remove")) throw UsageError("--retry and --remove exclude each other");
  delivery::MailQueue queue(a.ValueOr("data", delivery::DefaultMailDataFolder()));
  if (auto id = a.Value("retry")) {
    queue.Retry(*id);
    std::cout << *id << ": wird erneut versendet\n";
    return 0;
  }
  if (auto id = a.Value("remove")) {
    queue.Remove(*id);
    std::cout << *id << ": entfernt\n";
    return 0;
  }
  const auto entries = queue.List();
  if (entries.empty()) {
    std::cout << "Keine Mails in der Warteschlange (" << queue.DataFolder() << ")\n";
    return 0;
  }
  std::cout << "ID\tStatus\tEmpfänger\tBetreff\tGröße\tVersuche\tNächster Versuch\tLetzter Fehler\n";
  for (const auto& e : entries) {
    const bool failed = e.place == delivery::QueuePlace::Failed;
    std::string next = "-";
    if (!failed) next = e.state.nextAttemptMs <= delivery::NowMs() ? "sofort" : TimeText(e.state.nextAttemptMs);
    std::cout << e.id << "\t" << (failed ? "fehlgeschlagen" : "wartet") << "\t" << EscapeTabText(e.to) << "\t"
              << EscapeTabText(e.subject) << "\t" << e.size << "\t" << e.state.attempts << "\t" << next << "\t"
              << EscapeTabText(e.state.lastError) << "\n";
  }
  return 0;
}

MRW_COMMAND(Command{
    "mail-queue",
    "list the mails the mail service has yet to deliver or could not deliver",
    "usage: mrw mail-queue [--data DIR] [--retry ID | --remove ID]\n"
    "\n"
    "Lists the mail service's queue, one mail per line (TAB-separated): ID, status\n"
    "(\"wartet\": waiting for its next attempt, \"fehlgeschlagen\": refused by the server or\n"
    "given up after two days), recipient, subject, size in bytes, attempts, time of the\n"
    "next attempt, and the last error (the server's reply).\n"
    "  --data DIR    the service's data folder (default $QM_MAIL_DATA, else\n"
    "                ~/.local/share/quillmar/mail)\n"
    "  --retry ID    try that mail again now (a failed one goes back into the queue)\n"
    "  --remove ID   delete that mail from the queue or from the failed mails\n",
    Run,
});

}  // namespace
}  // namespace mrw::cli
