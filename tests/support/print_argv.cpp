// Stands in for an archiver in the tests of how commands are started: it
// appends the arguments it got, each in brackets and argument 0 first, as
// one line to the file named by TULM_ARGV_LOG, and exits 0.

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const char* log = std::getenv("TULM_ARGV_LOG");
  if (log == nullptr) return 2;
  std::FILE* out = std::fopen(log, "a");
  if (out == nullptr) return 3;
  for (int i = 0; i < argc; ++i) std::fprintf(out, "[%s]", argv[i]);
  std::fputc('\n', out);
  return std::fclose(out) == 0 ? 0 : 4;
}
