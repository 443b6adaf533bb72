// The component stream of the extended order information, inflated and raw.
#include "export/component_stream.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = mrw::fuzz::AsView(data, size);
  mrw::TAdressExInfo info;
  try {
    mrw::ReadAdressExInfoStream(input, info);
  } catch (const mrw::Error&) {
  }
  try {
    mrw::LoadExtendedOrderInfo(input, info);
  } catch (const mrw::Error&) {
  }
  return 0;
}
