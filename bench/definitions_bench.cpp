// Loading a definitions file of many sections: the time must grow in step
// with the file (100,000 sections well under a second), not with its
// square. Each section is a whole type with the usual keys; one in ten has
// its signature far from both ends of the file.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "app/load_archivers.h"

namespace {

namespace fs = std::filesystem;

fs::path WriteDefinitions(int sections) {
  fs::path path = fs::temp_directory_path() /
                  ("tulm-definitions-bench-" + std::to_string(std::random_device{}()) + ".ini");
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < sections; ++i) {
    std::string offset = i % 10 == 0 ? std::to_string(10000 + i) : std::to_string(i % 300);
    out << "[TYPE" << i << "]\r\nextension=t" << i << "\r\nident=" << offset << ",504B0304\r\n"
        << "extract=tool x -y @ArcName\r\nadd=tool a -r @ArcName .\r\ntest=tool t @ArcName\r\n";
  }
  return path;
}

void BM_LoadDefinitions(benchmark::State& state) {
  const int sections = static_cast<int>(state.range(0));
  const fs::path path = WriteDefinitions(sections);
  for (auto _ : state) {
    tulm::DefinitionsReport report;
    auto list = tulm::ReadArchiverList(tulm::PString(path.string()), report);
    if (list->Items.Count() != sections) state.SkipWithError("types missing");
    benchmark::DoNotOptimize(list);
  }
  state.SetComplexityN(sections);
  fs::remove(path);
}

}  // namespace

BENCHMARK(BM_LoadDefinitions)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

BENCHMARK_MAIN();
