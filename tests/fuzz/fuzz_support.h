#pragma once

// Helpers of the fuzz targets: a file that holds the input (the readers
// under test read files), and a check that ends the run with a message the
// fuzzer keeps beside the input that broke it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace tulm::fuzz {

// A folder of this process's own under the temporary folder; in memory
// where there is such a file system, as the description lists are synced
// to disk on every write.
inline const std::filesystem::path& ScratchFolder() {
  static const std::filesystem::path folder = [] {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                     ? std::filesystem::path("/dev/shm")
                                     : std::filesystem::temp_directory_path();
    std::filesystem::path p = base / ("tulm-fuzz-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(p);
    return p;
  }();
  return folder;
}

// Writes the bytes to name in the scratch folder and gives its path.
inline std::string WriteInput(std::string_view name, std::string_view bytes) {
  std::filesystem::path path = ScratchFolder() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path.string();
}

inline std::string ReadBack(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A broken property: said and ended so that the fuzzer records the input.
inline void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

// The input's lines as the line readers split them: CR, LF, CR LF and
// LF CR each end one line; the last line needs no end.
template <typename F>
void ForEachLine(std::string_view text, F&& f) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find_first_of("\r\n", i);
    if (end == std::string_view::npos) {
      f(text.substr(i));
      return;
    }
    f(text.substr(i, end - i));
    std::size_t next = end + 1;
    if (next < text.size() && (text[next] == '\r' || text[next] == '\n') && text[next] != text[end])
      ++next;
    i = next;
  }
}

}  // namespace tulm::fuzz
