// The mail pipe's message data as it arrives: named values split and read as integers and
// texts.
#include "delivery/ipc_message.h"
#include "foundation/errors.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto values = mrw::delivery::ReadNamedValues(mrw::fuzz::AsView(data, size));
    for (const auto& v : values) {
      v.AsInteger();
      v.AsText();
    }
    mrw::delivery::FindNamedValue(values, "Result");
  } catch (const mrw::Error&) {
  }
  return 0;
}
