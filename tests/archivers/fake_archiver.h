#pragma once

// A stand-in archiver: a shell script that records its arguments, one per
// line, and then its working folder.

#include <string>
#include <vector>

#include "test_support.h"

namespace tulm::test {

class FakeArchiver {
 public:
  FakeArchiver(const fs::path& dir, const std::string& name, int exitCode = 0)
      : script_(dir / (name + ".sh")), log_(dir / (name + ".log")) {
    WriteScript(script_, "printf '%s\\n' \"$@\" > " + ShellQuote(log_.string()) + "\npwd -P >> " +
                             ShellQuote(log_.string()) + "\nexit " + std::to_string(exitCode) +
                             "\n");
  }

  std::string Path() const { return script_.string(); }
  bool Ran() const { return fs::exists(log_); }
  void Forget() const { fs::remove(log_); }
  // The arguments of the last run.
  std::vector<std::string> Args() const {
    std::vector<std::string> lines = Lines();
    if (!lines.empty()) lines.pop_back();
    return lines;
  }
  // The working folder of the last run.
  std::string Folder() const {
    std::vector<std::string> lines = Lines();
    return lines.empty() ? std::string() : lines.back();
  }

 private:
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::string text = ReadFile(log_);
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
      lines.push_back(text.substr(start, nl - start));
    }
    return lines;
  }

  fs::path script_;
  fs::path log_;
};

}  // namespace tulm::test
