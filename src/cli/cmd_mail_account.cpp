// mrw mail-account: shows the sender accounts of a host database, or sets one up (its
// SMTP server, login, sender), so that the mail service delivers its mails.
#include <iostream>

#include "cli/command.h"
#include "delivery/account_setup.h"

namespace mrw::cli {
namespace {

// Prints one TAB-separated line per account: id, shown name, the sender as "Name <address>" or
// just "<address>", the server, the login state and an optional BCC column. Only whether a
// password is set is printed, never the password itself.
void Show(const delivery::TACC& a) {
  std::cout << a.accountId << "\t" << a.ShownName() << "\t"
            << (a.senderName.empty() ? "" : a.senderName + " ") << "<" << a.senderAddress << ">\t"
            << (a.smtpServer.empty() ? "(kein SMTP-Server: Postausgang)" : a.smtpServer + ":" + (a.smtpPort.empty() ? "25" : a.smtpPort))
            << "\t" << (a.smtpUser.empty() ? "(ohne Anmeldung)" : a.smtpUser + (a.smtpPassword.empty() ? " (ohne Kennwort)" : " (Kennwort gesetzt)"))
            << (a.bcc.empty() ? "" : "\tBCC " + a.bcc) << "\n";
}

// Takes a database folder and an optional account id. With the folder alone it lists every
// account. With an id and at least one field option it sets that account and shows the result.
// With an id and no option it shows that one account, or returns 1 when the id is absent.
int Run(const std::vector<std::string>& args) {
  const ParsedArgs a = ParseArgs(args, {"server", "port", "user", "from", "name", "bcc", "display"}, {"password-stdin"});
  if (a.positional.empty() || a.positional.size() > 2) throw UsageError("DATENBANKORDNER [ID] erwartet");
  const std::string& folder = a.positional[0];
  delivery::AccountChanges changes;
  changes.smtpServer = a.Value("server");
  changes.smtpPort = a.Value("port");
  changes.smtpUser = a.Value("user");
  changes.senderAddress = a.Value("from");
  changes.senderName = a.Value("name");
  changes.bcc = a.Value("bcc");
  changes.displayName = a.Value("display");
  if (a.Has("password-stdin")) {
    // From standard input, never from the command line: that one other users can read.
    std::string password;
    std::getline(std::cin, password);
    // Strips a trailing CR, so a line piped with a CRLF ending does not leave the CR in the
    // password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    // Set even when the line is empty, so --password-stdin with an empty first line still counts
    // as a change.
    changes.smtpPassword = password;
  }
  // Each field is an optional that is filled when its option is present, so an option given an
  // empty value, such as --server "", still counts as a change.
  const bool changing = changes.smtpServer || changes.smtpPort || changes.smtpUser || changes.smtpPassword ||
                        changes.senderAddress || changes.senderName || changes.bcc || changes.displayName;
  if (a.positional.size() == 1) {
    // Field options need an id that says which account they change; without this check, a listing
    // would silently drop them.
    if (changing) throw UsageError("zum Ändern eines Kontos gehört seine ID");
    for (const auto& account : delivery::ReadAccountList(folder)) Show(account);
    return 0;
  }
  const std::string& id = a.positional[1];
  if (changing) {
    // Shows the account that SetAccount returns, as confirmation of what was stored.
    Show(delivery::SetAccount(folder, id, changes));
    return 0;
  }
  // Without changes, the id is looked up by exact string comparison, and only the first match is
  // printed.
  for (const auto& account : delivery::ReadAccountList(folder)) {
    if (account.accountId == id) {
      Show(account);
      return 0;
    }
  }
  // A missing account is reported on stderr with the path of the list file and exit code 1, not by
  // exception.
  std::cerr << "Kein Konto " << id << " in " << delivery::AccountListPath(folder) << "\n";
  return 1;
}

MRW_COMMAND(Command{
    "mail-account",
    "die Absenderkonten einer Datenbank zeigen oder eines auf einen Mailserver richten",
    "Aufruf: mrw mail-account DATENBANKORDNER [ID] [--server HOST] [--port N] [--user NAME]\n"
    "                         [--password-stdin] [--from ADRESSE] [--name TEXT] [--bcc ADRESSE]\n"
    "                         [--display TEXT]\n"
    "\n"
    "Ohne Optionen werden die Konten aus DATENBANKORDNER/EmailAccounts/all_accounts_qm.txt\n"
    "(oder das Konto ID) ausgegeben: ID, angezeigter Name, Absender, SMTP-Server und\n"
    "Anmeldung; nie ein Kennwort. Mit Optionen werden diese Felder des Kontos ID gesetzt\n"
    "(angelegt, wenn es fehlt) und die Datei neu geschrieben (Modus 0600). Eine Mail von\n"
    "einem Konto mit SMTP-Server stellt der Maildienst über SMTP zu; ohne landet sie in\n"
    "seinem Postausgang.\n"
    "  --server HOST      der SMTP-Server (\"\" entfernt ihn)\n"
    "  --port N           587 (STARTTLS), 465 (TLS von Anfang an) oder 25 (Vorgabe)\n"
    "  --user NAME        die Anmeldung; mit Anmeldung muss die Verbindung verschlüsselt sein\n"
    "  --password-stdin   das Kennwort aus der ersten Zeile der Standardeingabe lesen\n"
    "  --from ADRESSE     die Absenderadresse, --name TEXT der Name des Absenders\n"
    "  --bcc ADRESSE      eine Blindkopie jeder Mail an diese Adresse\n"
    "  --display TEXT     der Name in der Kontenauswahl\n",
    Run,
});

}  // namespace
}  // namespace mrw::cli
