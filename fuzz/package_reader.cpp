// The package reader on arbitrary bytes: a fault is an ArchiveFault or mrw::Error, never a
// crash, a hang or unbounded memory (run with -rss_limit_mb).
#include "archive/file_list.h"
#include "archive/reader.h"
#include "fuzz_support.h"

namespace {

class Sink : public mrw::archive::EntryConsumer {
 public:
  void Data(std::string_view bytes) override { total += bytes.size(); }
  std::size_t total = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = mrw::fuzz::ScratchFile("input.qtf", mrw::fuzz::AsView(data, size));
  for (bool strict : {false, true}) {
    mrw::archive::ReadOptions options;
    options.require_package = strict;
    options.follow_volumes = false;
    Sink sink;
    try {
      mrw::archive::ReadArchive(path, options, &sink);
    } catch (const mrw::Error&) {
    }
  }
  mrw::archive::ParseFileList(mrw::fuzz::AsView(data, size));
  return 0;
}
