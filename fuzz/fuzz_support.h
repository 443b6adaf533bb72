// Helpers shared by the fuzz targets: a scratch folder of this process for targets whose
// parser reads files, and writing the input there.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace mrw::fuzz {

// A folder of this process below /dev/shm (memory, so the many writes cost little) or
// $TMPDIR; removed at exit.
inline const std::string& ScratchFolder() {
  struct Scratch {
    std::string path;
    Scratch() {
      std::string base = "/dev/shm";
      if (!std::filesystem::is_directory(base)) {
        const char* t = std::getenv("TMPDIR");
        base = t && *t ? t : "/tmp";
      }
      path = base + "/mrw-fuzz-" + std::to_string(getpid()) + "/";
      std::filesystem::create_directories(path);
    }
    ~Scratch() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Scratch scratch;
  return scratch.path;
}

// Writes `bytes` to `name` in the scratch folder (replacing it, its folder made when
// missing) and returns its path.
inline std::string ScratchFile(const std::string& name, std::string_view bytes) {
  std::string path = ScratchFolder() + name;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return path;
}

inline std::string_view AsView(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// An input that feeds two files: the bytes before the first 0xFF, and those after it
// (empty when there is none).
inline std::pair<std::string_view, std::string_view> SplitAtFF(std::string_view input) {
  size_t split = input.find('\xFF');
  if (split == std::string_view::npos) return {input, {}};
  return {input.substr(0, split), input.substr(split + 1)};
}

}  // namespace mrw::fuzz
