// The recipient history file (and the last address in MARROWBY.INI) read as the recipient
// dialog opens, then saved as it closes. The input is split at the first byte 0xFF:
// history, then INI.
#include "delivery/recipient_history.h"
#include "foundation/errors.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = mrw::fuzz::AsView(data, size);
  auto [history, ini] = mrw::fuzz::SplitAtFF(input);
  mrw::fuzz::ScratchFile("settings/LASTOPEXPORT.TXT", history);
  mrw::fuzz::ScratchFile("settings/MARROWBY.INI", ini);
  try {
    auto state = mrw::delivery::OpenRecipientDialog(mrw::fuzz::ScratchFolder() + "settings/");
    mrw::delivery::ChooseHistoryLine(state, static_cast<int>(state.history.size()) - 1);
    mrw::delivery::RemoveSelectedHistoryLine(state);
    mrw::delivery::CloseRecipientDialog(state);
  } catch (const mrw::Error&) {
  }
  return 0;
}
