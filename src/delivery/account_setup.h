// Setting up a sender account in a host database's account list file from the command
// line (mrw mail-account, mrw demo-db): the programs themselves only read that file.
// The file carries passwords, so it is rewritten as a whole, atomically, mode 0600.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "delivery/account.h"

namespace mrw::delivery {

struct AccountChanges {
  std::optional<std::string> smtpServer;
  std::optional<std::string> smtpPort;
  std::optional<std::string> smtpUser;
  std::optional<std::string> smtpPassword;
  std::optional<std::string> senderAddress;
  std::optional<std::string> senderName;
  std::optional<std::string> bcc;
  std::optional<std::string> displayName;
};

// <host>/EmailAccounts/all_accounts_qm.txt
std::string AccountListPath(const std::string& hostFolder);

// The accounts of the list file (none when it is missing).
std::vector<TACC> ReadAccountList(const std::string& hostFolder);

// Applies `changes` to the account `id` (found without regard to case; added at the end,
// of kind 0, when missing) and writes the list back. Returns the account as written.
// File errors throw mrw::Error.
TACC SetAccount(const std::string& hostFolder, const std::string& id, const AccountChanges& changes);

}  // namespace mrw::delivery
