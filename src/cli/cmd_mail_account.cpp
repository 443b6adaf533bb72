// mrw mail-account: shows the sender accounts of a host database, or sets one up (its
// SMTP server, login, sender), so that the mail service delivers its mails.
#include <iostream>

#include "cli/command.h"
#include "delivery/account_setup.h"

namespace mrw::cli {
namespace {

void Show(const delivery::TACC& a) {
  std::cout << a.accountId << "\t" << a.ShownName() << "\t"
            << (a.senderName.empty() ? "" : a.senderName + " ") << "<" << a.senderAddress << ">\t"
            << (a.smtpServer.empty() ? "(kein SMTP-Server: Postausgang)" : a.smtpServer + ":" + (a.smtpPort.empty() ? "25" : a.smtpPort))
            << "\t" << (a.smtpUser.empty() ? "(ohne Anmeldung)" : a.smtpUser + (a.smtpPassword.empty() ? " (ohne Kennwort)" : " (Kennwort gesetzt)"))
            << (a.bcc.empty() ? "" : "\tBCC " + a.bcc) << "\n";
}

int Run(const std::vector<std::string>& args) {
  const ParsedArgs a = ParseArgs(args, {"server", "port", "user", "from", "name", "bcc", "display"}, {"password-stdin"});
  if (a.positional.empty() || a.positional.size() > 2) throw UsageError("expects DBDIR [ID]");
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
    if (!password.empty() && password.back() == '\r') password.pop_back();
    changes.smtpPassword = password;
  }
  const bool changing = changes.smtpServer || changes.smtpPort || changes.smtpUser || changes.smtpPassword ||
                        changes.senderAddress || changes.senderName || changes.bcc || changes.displayName;
  if (a.positional.size() == 1) {
    if (changing) throw UsageError("changing an account needs its ID");
    for (const auto& account : delivery::ReadAccountList(folder)) Show(account);
    return 0;
  }
  const std::string& id = a.positional[1];
  if (changing) {
    Show(delivery::SetAccount(folder, id, changes));
    return 0;
  }
  for (const auto& account : delivery::ReadAccountList(folder)) {
    if (account.accountId == id) {
      Show(account);
      return 0;
    }
  }
  std::cerr << "Kein Konto " << id << " in " << delivery::AccountListPath(folder) << "\n";
  return 1;
}

MRW_COMMAND(Command{
    "mail-account",
    "show the sender accounts of a host database or point one at a mail server",
    "usage: mrw mail-account DBDIR [ID] [--server HOST] [--port N] [--user NAME]\n"
    "                        [--password-stdin] [--from ADDRESS] [--name TEXT] [--bcc ADDRESS]\n"
    "                        [--display TEXT]\n"
    "\n"
    "Without options, prints the accounts of DBDIR/EmailAccounts/all_accounts_qm.txt (or the\n"
    "one called ID): ID, shown name, sender, SMTP server and login; never a password.\n"
    "With options, sets those fields of account ID (added when missing) and rewrites the\n"
    "file (mode 0600). A mail sent from an account with an SMTP server is delivered by the\n"
    "mail service over SMTP; without one it lands in the service's outbox.\n"
    "  --server HOST      the SMTP server (\"\" removes it)\n"
    "  --port N           587 (STARTTLS), 465 (TLS from the start) or 25 (default)\n"
    "  --user NAME        the login; with a login the connection must be encrypted\n"
    "  --password-stdin   read the password from the first line of standard input\n"
    "  --from ADDRESS     the sender address, --name TEXT the sender's name\n"
    "  --bcc ADDRESS      a blind copy of every mail to this address\n"
    "  --display TEXT     the name shown in the account box\n",
    Run,
});

}  // namespace
}  // namespace mrw::cli
