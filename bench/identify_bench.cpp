// Identification of a tree of small files against twenty archive types,
// next to a plain loop that opens each file and reads its first 512 bytes.
// Both run in the same process over the same files; the ratio of their
// rates is printed at the end.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "archivers/archiver_list.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 20000;
constexpr int kFolders = 100;

struct TypeDef {
  const char* extension;
  const char* ident;
};

// Offsets 0, 2, 7, 20 and 257, one negative and one by extension alone.
constexpr TypeDef kTypes[] = {
    {"zip", "0,504B0304"},       {"arj", "0,60EA"},
    {"lzh", "2,2D6C68"},         {"arc", "0,1A"},
    {"zoo", "20,DCA7C4FD"},      {"rar", "0,526172211A07"},
    {"7z", "0,377ABCAF271C"},    {"cab", "0,4D534346"},
    {"ace", "7,2A2A4143452A2A"}, {"ha", "0,4841"},
    {"gz", "0,1F8B08"},          {"bz2", "0,425A68"},
    {"xz", "0,FD377A585A00"},    {"tar", "257,7573746172"},
    {"sit", "0,53495421"},       {"cpio", "0,303730373031"},
    {"uc2", "0,5543321A"},       {"sqz", "0,484C53515A"},
    {"zip", "-22,504B0506"},     {"lbr", ""},
};

struct Tree {
  fs::path root;
  std::vector<tulm::PString> names;

  Tree() {
    root = fs::temp_directory_path() /
           ("tulm-identify-bench-" + std::to_string(std::random_device{}()));
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> sizeOf(30, 2000);
    std::uniform_int_distribution<int> kindOf(0, 9);
    std::uniform_int_distribution<int> byteOf(0, 255);
    const char* extensions[] = {"zip", "arj", "lzh", "tar", "lbr", "txt", "bin", "ace"};
    for (int i = 0; i < kFiles; ++i) {
      std::string folderName = "d";
      folderName += std::to_string(i % kFolders);
      const fs::path folder = root / folderName;
      if (i < kFolders) fs::create_directories(folder);
      std::string bytes(static_cast<std::size_t>(sizeOf(rng)), '\0');
      for (char& b : bytes) b = static_cast<char>(byteOf(rng));
      // Some files carry a real signature, most carry none.
      switch (kindOf(rng)) {
        case 0:
          bytes.replace(0, 4, "PK\x03\x04", 4);
          break;
        case 1:
          bytes.replace(2, 3, "-lh");
          break;
        case 2:
          if (bytes.size() > 262) bytes.replace(257, 5, "ustar");
          break;
        case 3:
          bytes.replace(bytes.size() - 22, 4, "PK\x05\x06", 4);
          break;
        default:
          break;
      }
      std::string fileName = "f";
      fileName += std::to_string(i);
      fileName += '.';
      fileName += extensions[i % std::size(extensions)];
      const fs::path file = folder / fileName;
      std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
      names.emplace_back(file.string());
    }
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Tree& TheTree() {
  static Tree tree;
  return tree;
}

// One pass over the tree; the seconds it took.
template <typename Body>
double Pass(const Tree& tree, Body body) {
  const auto start = std::chrono::steady_clock::now();
  for (const tulm::PString& name : tree.names) body(name);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double identifySeconds = 0;
double plainSeconds = 0;
std::int64_t filesPerLoop = 0;

// Each iteration runs both loops back to back, so a machine whose load
// changes during the run slows both alike.
void BM_IdentifyVersusOpenAndRead512(benchmark::State& state) {
  const Tree& tree = TheTree();
  tulm::ArchiverList list;
  for (const TypeDef& t : kTypes) list.AddArchiver(t.extension, t.ident, "", "", "");
  char buf[512];
  std::int64_t known = 0;
  for (auto _ : state) {
    plainSeconds += Pass(tree, [&](const tulm::PString& name) {
      tulm::platform::File file;
      if (file.Open(name, tulm::platform::OpenMode::Read).ok()) {
        benchmark::DoNotOptimize(file.Read(buf, sizeof buf));
      }
    });
    identifySeconds += Pass(tree, [&](const tulm::PString& name) {
      list.SetArchive(name);
      known += list.IdentifyArchive() >= 0;
    });
    filesPerLoop += static_cast<std::int64_t>(tree.names.size());
  }
  benchmark::DoNotOptimize(known);
  const auto files = static_cast<double>(filesPerLoop);
  state.counters["identify_files_per_s"] = files / identifySeconds;
  state.counters["plain_files_per_s"] = files / plainSeconds;
  state.counters["ratio"] = plainSeconds / identifySeconds;
}

// For comparison: the same plain loop through the C library's streams.
void BM_StdioOpenAndRead512(benchmark::State& state) {
  const Tree& tree = TheTree();
  char buf[512];
  for (auto _ : state) {
    Pass(tree, [&](const tulm::PString& name) {
      if (std::FILE* f = std::fopen(name.c_str(), "rb")) {
        benchmark::DoNotOptimize(std::fread(buf, 1, sizeof buf, f));
        std::fclose(f);
      }
    });
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tree.names.size()));
}

BENCHMARK(BM_IdentifyVersusOpenAndRead512)->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK(BM_StdioOpenAndRead512)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TheTree();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (identifySeconds > 0 && plainSeconds > 0) {
    const auto files = static_cast<double>(filesPerLoop);
    std::printf("IdentifyArchive %.0f files/s, open + read 512 bytes %.0f files/s, ratio %.2f\n",
                files / identifySeconds, files / plainSeconds, plainSeconds / identifySeconds);
  }
  return 0;
}
