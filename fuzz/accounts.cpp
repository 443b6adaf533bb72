// The account format and the user account map: the account list parsed, written back and
// parsed again; the map and the list read as TAccountsEx loads them from a database's
// EmailAccounts folder. The input is split at the first byte 0xFF: map, then list.
#include "delivery/account_format.h"
#include "delivery/accounts_ex.h"
#include "foundation/errors.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = mrw::fuzz::AsView(data, size);
  auto [map, list] = mrw::fuzz::SplitAtFF(input);
  for (const auto& account : mrw::delivery::ParseAccountFile(input)) {
    mrw::delivery::ParseAccountFile(mrw::delivery::FormatAccountLine(account));
  }
  const std::string host = mrw::fuzz::ScratchFolder() + "db/";
  mrw::fuzz::ScratchFile("db/EmailAccounts/local_accounts_qm.txt", map);
  mrw::fuzz::ScratchFile("db/EmailAccounts/all_accounts_qm.txt", list);
  try {
    mrw::delivery::TAccountsEx accounts(mrw::fuzz::ScratchFolder() + "program/");
    accounts.Load(host);
    accounts.Fill(true);
  } catch (const mrw::Error&) {
  }
  return 0;
}
