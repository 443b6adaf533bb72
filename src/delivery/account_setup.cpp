/*
 * Reads and rewrites the list file of sender accounts kept under a host folder. Load reads the
 * whole file with retries and parses it into TAccounts; ReadAccountList copies every entry out,
 * while SetAccount loads the list, finds or appends the account, overwrites only the fields the
 * changes carry, and writes the whole list back through WriteFileDurably.
 */
#include "delivery/account_setup.h"

#include "delivery/accounts.h"
#include "delivery/mail_queue.h"
#include "foundation/errors.h"
#include "foundation/file_io.h"
#include "foundation/folders.h"
#include "foundation/paths.h"

namespace mrw::delivery {
namespace {

TAccounts Load(const std::string& hostFolder) {
  std::string bytes;
  LoadStreamRetry(bytes, AccountListPath(hostFolder));
  TAccounts accounts;
  accounts.Read(bytes);
  return accounts;
}

}  // namespace

std::string AccountListPath(const std::string& hostFolder) {
  return AddPathDelimiter(hostFolder) + "EmailAccounts/all_accounts_qm.txt";
}

std::vector<TACC> ReadAccountList(const std::string& hostFolder) {
  TAccounts accounts = Load(hostFolder);
  std::vector<TACC> list;
  for (int n = 0; n < accounts.Count(); ++n) list.push_back(accounts.Get(n));
  return list;
}

TACC SetAccount(const std::string& hostFolder, const std::string& id, const AccountChanges& changes) {
  TAccounts accounts = Load(hostFolder);
  int index = accounts.IndexOf(id);
  // A missing id gets a new account with the default templates; it is appended, so its index is
  // Count() - 1.
  if (index < 0) {
    TACC account;
    account.accountId = id;
    account.template1 = kDefaultTemplate1;
    account.template2 = kDefaultTemplate2;
    accounts.Add(account);
    index = accounts.Count() - 1;
  }
  TACC& a = accounts.Get(index);
  // A nullopt change leaves the field as stored, while an empty string given as a change clears
  // it.
  auto apply = [](std::string& field, const std::optional<std::string>& value) {
    if (value) field = *value;
  };
  apply(a.smtpServer, changes.smtpServer);
  apply(a.smtpPort, changes.smtpPort);
  apply(a.smtpUser, changes.smtpUser);
  apply(a.smtpPassword, changes.smtpPassword);
  apply(a.senderAddress, changes.senderAddress);
  apply(a.senderName, changes.senderName);
  apply(a.bcc, changes.bcc);
  apply(a.displayName, changes.displayName);
  const std::string path = AccountListPath(hostFolder);
  // The folder must exist before the write, because WriteFileDurably creates its temporary file
  // beside the target and renames it into place.
  if (!ForceFolders(ExtractFilePath(path))) throw Error("Verzeichnis kann nicht erstellt werden: " + ExtractFilePath(path));
  WriteFileDurably(path, accounts.Write());
  // Read back from the list after the write, so the result is the account exactly as written to
  // the file.
  return accounts.Get(index);
}

}  // namespace mrw::delivery
