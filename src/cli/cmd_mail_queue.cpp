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

// Formats a millisecond time value as local day.month.year hours:minutes:seconds.
std::string TimeText(int64_t ms) { return LocalTimeText(ms, "%d.%m.%Y %H:%M:%S"); }

// Accepts only options. --retry and --remove each act on one id and return before anything is
// listed. Without either, the queue prints as a TAB-separated table, or as a single note naming
// the data folder when it is empty.
int Run(const std::vector<std::string>& args) {
  const ParsedArgs a = ParseArgs(args, {"data", "retry", "remove"});
  if (!a.positional.empty()) throw UsageError("erwartet keine Argumente außer Optionen");
  if (a.Has("retry") && a.Has("remove")) throw UsageError("--retry und --remove schließen einander aus");
  // Without --data, the folder is taken from DefaultMailDataFolder.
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
    // Failed mails have no next attempt and show "-". Waiting mails show "sofort" once their due
    // time is not later than now, and otherwise show the due time.
    const bool failed = e.place == delivery::QueuePlace::Failed;
    std::string next = "-";
    if (!failed) next = e.state.nextAttemptMs <= delivery::NowMs() ? "sofort" : TimeText(e.state.nextAttemptMs);
    // Recipient, subject and last error go through EscapeTabText, so a TAB or line break inside
    // them cannot split the row.
    std::cout << e.id << "\t" << (failed ? "fehlgeschlagen" : "wartet") << "\t" << EscapeTabText(e.to) << "\t"
              << EscapeTabText(e.subject) << "\t" << e.size << "\t" << e.state.attempts << "\t" << next << "\t"
              << EscapeTabText(e.state.lastError) << "\n";
  }
  return 0;
}

MRW_COMMAND(Command{
    "mail-queue",
    "die Mails zeigen, die der Maildienst noch zustellen muss oder nicht zustellen konnte",
    "Aufruf: mrw mail-queue [--data ORDNER] [--retry ID | --remove ID]\n"
    "\n"
    "Zeigt die Warteschlange des Maildienstes, eine Mail je Zeile (durch TAB getrennt): ID,\n"
    "Status (\"wartet\": auf ihren nächsten Versuch, \"fehlgeschlagen\": vom Server abgelehnt\n"
    "oder nach zwei Tagen aufgegeben), Empfänger, Betreff, Größe in Bytes, Versuche, Zeit des\n"
    "nächsten Versuchs und der letzte Fehler (die Antwort des Servers).\n"
    "  --data ORDNER  der Datenordner des Dienstes (Vorgabe $QM_MAIL_DATA, sonst\n"
    "                 ~/.local/share/quillmar/mail)\n"
    "  --retry ID     diese Mail jetzt erneut versuchen (eine fehlgeschlagene kommt zurück in\n"
    "                 die Warteschlange)\n"
    "  --remove ID    diese Mail aus der Warteschlange oder den fehlgeschlagenen löschen\n",
    Run,
});

}  // namespace
}  // namespace mrw::cli
