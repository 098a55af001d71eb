#pragma once

// The converter run in this process: commands go to a stand-in runner that
// decides what each one does, lines to a console the test reads. An archive
// of type T is the line "TFAKE" followed by, for each file, its path, its
// size and its bytes, each on a line of its own but the bytes. Every type
// is run by the "fake" command: "fake T x|a|t|l ARCHIVE"; a hook on
// "T x" (say) runs first and may end the command with a result of its own.

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/console.h"
#include "app/converter_app.h"
#include "archivers/command_runner.h"
#include "platform/platform.h"
#include "test_support.h"

namespace tulm::test {

using Files = std::map<std::string, std::string>;

// One command the stand-in was asked to run.
struct FakeCall {
  std::string tool;     // "T x", "T a", "T t", "T l", or the scan's first word
  std::string archive;  // the archive's path (a scan: its first operand)
  std::string folder;   // the folder it was started in
  std::string* said;    // where the command's words go (the archive's output)
};

inline platform::RunResult ExitedWith(int code) {
  platform::RunResult r;
  r.status = platform::RunStatus::Exited;
  r.exitCode = code;
  r.code = code;
  return r;
}

inline platform::RunResult TimedOutResult() {
  platform::RunResult r;
  r.status = platform::RunStatus::TimedOut;
  return r;
}

inline std::string FakeArchiveText(const std::string& type, const Files& files) {
  std::string text = type + "FAKE\n";
  for (const auto& [name, bytes] : files)
    text += name + "\n" + std::to_string(bytes.size()) + "\n" + bytes;
  return text;
}

// The files of a fake archive; false when it is none of type.
inline bool ReadFakeArchive(const std::string& text, const std::string& type, Files& files) {
  const std::string head = type + "FAKE\n";
  if (text.compare(0, head.size(), head) != 0) return false;
  std::size_t at = head.size();
  while (at < text.size()) {
    std::size_t nameEnd = text.find('\n', at);
    if (nameEnd == std::string::npos) return false;
    std::size_t sizeEnd = text.find('\n', nameEnd + 1);
    if (sizeEnd == std::string::npos) return false;
    std::size_t size = std::stoul(text.substr(nameEnd + 1, sizeEnd - nameEnd - 1));
    if (sizeEnd + 1 + size > text.size()) return false;
    files[text.substr(at, nameEnd - at)] = text.substr(sizeEnd + 1, size);
    at = sizeEnd + 1 + size;
  }
  return true;
}

// Regular files below a folder, by "/"-separated relative path.
inline Files FilesBelow(const fs::path& root, const fs::path& leaveOut = {}) {
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path() == leaveOut) continue;
    files[entry.path().lexically_relative(root).generic_string()] = ReadFile(entry.path());
  }
  return files;
}

// Decides what every command does, as the archivers would.
class FakeRunner final : public CommandRunner {
 public:
  using Hook = std::function<std::optional<platform::RunResult>(const FakeCall&)>;

  // Set before the run: the workers read them.
  std::map<std::string, Hook> hooks;
  // What a nested run returns.
  int nestedCode = kExitFatal;

  platform::RunResult Run(std::string_view params, const platform::RunOptions& options) override {
    std::vector<std::string> words;
    std::string_view command = params.substr(platform::kInterpreterSwitch.size());
    EXPECT_TRUE(platform::SplitPlainCommand(command, words)) << command;
    FakeCall call;
    call.folder = options.folder;
    call.said = options.capturedOutput ? nullptr : output_;
    if (words.size() == 4 && words[0] == "fake") {
      call.tool = words[1] + " " + words[2];
      call.archive = words[3];
    } else {
      call.tool = words.empty() ? "" : words[0];
      call.archive = words.size() > 1 ? words[1] : "";
    }
    {
      // Asked for after EndAll, it is told, and does not start.
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back(call.tool);
      if (ended_) return platform::RunResult();
    }
    if (auto hook = hooks.find(call.tool); hook != hooks.end())
      if (std::optional<platform::RunResult> result = hook->second(call)) return *result;
    if (words.size() != 4 || words[0] != "fake") return ExitedWith(0);
    return Work(words[1], words[2], call, options);
  }

  int Interpret(std::string_view) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("nested");
    return nestedCode;
  }

  void SetThreadOutput(std::string* buffer) override { output_ = buffer; }

  void EndAll() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  // A hook body: waits until EndAll, as a command the run has to end.
  std::optional<platform::RunResult> RunUntilEnded() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return ended_; });
    platform::RunResult killed;
    killed.status = platform::RunStatus::Signaled;
    killed.signal = 15;
    return killed;
  }
  // Waits until n commands wait in RunUntilEnded.
  void WaitUntilWaiting(int n) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ >= n; });
  }

  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  bool Ended() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
  }

 private:
  platform::RunResult Work(const std::string& type, const std::string& op, const FakeCall& call,
                           const platform::RunOptions& options) {
    Files files;
    if (op == "x") {
      if (!ReadFakeArchive(ReadFile(call.archive), type, files)) return ExitedWith(2);
      for (const auto& [name, bytes] : files) {
        fs::create_directories((fs::path(call.folder) / name).parent_path());
        WriteFile(fs::path(call.folder) / name, bytes);
      }
    } else if (op == "a") {
      WriteFile(call.archive, FakeArchiveText(type, FilesBelow(call.folder, call.archive)));
    } else if (op == "t") {
      if (!ReadFakeArchive(ReadFile(call.archive), type, files)) return ExitedWith(1);
    } else if (op == "l") {
      if (!ReadFakeArchive(ReadFile(call.archive), type, files)) return ExitedWith(2);
      for (const auto& [name, bytes] : files)
        *options.capturedOutput += std::to_string(bytes.size()) + " " + name + "\n";
    }
    return ExitedWith(0);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  bool ended_ = false;
  int waiting_ = 0;
  static inline thread_local std::string* output_ = nullptr;
};

// Keeps what a run says: its lines in order, each thread's into the buffer
// its jobs set, as the program's console does.
class RecordingConsole final : public Console {
 public:
  bool terminal = false;

  void WriteLine(std::string_view text) override { WriteText(std::string(text) + "\n"); }
  void WriteText(std::string_view text) override {
    if (buffer_) {
      buffer_->append(text);
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    text_.append(text);
  }
  void WriteErrorLine(std::string_view) override {}
  void SetStatusLine(std::string_view text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    statuses_.emplace_back(text);
  }
  void LogText(std::string_view) override {}
  Status OpenLog(const PString&) override { return Ok(); }
  bool IsTerminal() override { return terminal; }
  void Flush() override {}
  void SetThreadBuffer(std::string* buffer) override { buffer_ = buffer; }

  std::string Text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.clear();
    statuses_.clear();
  }
  std::vector<std::string> Statuses() {
    std::lock_guard<std::mutex> lock(mutex_);
    return statuses_;
  }

 private:
  std::mutex mutex_;
  std::string text_;
  std::vector<std::string> statuses_;
  static inline thread_local std::string* buffer_ = nullptr;
};

// The lines of a run's output without the banner before them and the
// summary after them (the "failed:" lines and the counts).
inline std::vector<std::string> RunLines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (lines.size() >= 4 && lines[1] == "Dorsk's archive converter v0.4")
    lines.erase(lines.begin(), lines.begin() + 4);
  static const std::regex summary("[0-9]+ converted, .*");
  while (!lines.empty() &&
         (std::regex_match(lines.back(), summary) || lines.back().rfind("failed: ", 0) == 0))
    lines.pop_back();
  return lines;
}

// The names of the archives in the order the walk took them up, as the
// status lines "[n/N] path (type, size) waiting" tell it.
inline std::vector<std::string> WaitingOrder(const std::vector<std::string>& statuses) {
  std::vector<std::string> names;
  for (const std::string& status : statuses) {
    if (!status.ends_with(") waiting")) continue;
    const std::string path = status.substr(status.find("] ") + 2);
    names.push_back(fs::path(path.substr(0, path.rfind(" ("))).filename().string());
  }
  return names;
}

// The summary line without the seconds the run took.
inline std::string SummaryWithoutTime(const std::string& output) {
  std::string text = output;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::string last = text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  return std::regex_replace(last, std::regex("; [0-9,]+ s$"), "");
}

// A tree with the control file and the definitions of the types ZIP (the
// target) and ARJ, both by signature, and a data folder to convert in.
class InProcessPipeline : public ::testing::Test {
 protected:
  void Install(const std::string& ctlLines) {
    fs::create_directories(bin_);
    fs::create_directories(data_);
    std::string ini;
    for (const std::string type : {"ZIP", "ARJ"}) {
      const std::string hex = type == "ZIP" ? "5A495046414B450A" : "41524A46414B450A";
      ini += "[" + type + "]\nextension=" + type + "\nident=0," + hex + "\nextract=fake " + type +
             " x @ArcName\nadd=fake " + type + " a @ArcName\ntest=fake " + type +
             " t @ArcName\nlist=fake " + type + " l @ArcName\n";
    }
    WriteFile(bin_ / "archives.ini", ini);
    WriteFile(bin_ / "tulm.ctl", "Archives archives.ini\n" + ctlLines);
  }

  void MakeArchive(const std::string& name, const std::string& type, const Files& files) {
    WriteFile(data_ / name, FakeArchiveText(type, files));
  }

  // Starts the program on data/ with the switches and the operand (a mask
  // inside data/), and runs it when it starts. The exit code, or the start's.
  int Run(const std::vector<std::string>& switches = {}, const std::string& mask = "*.*") {
    std::vector<std::string> params = {(bin_ / "tulm").string(), "--config",
                                       (bin_ / "tulm.ctl").string()};
    params.insert(params.end(), switches.begin(), switches.end());
    params.push_back((data_ / mask).string());
    app_ = std::make_unique<ConverterApp>(params, runner_, console_);
    start_ = app_->Start();
    if (!start_.goOn) return start_.exitCode;
    app_->Run();
    return app_->ExitCode();
  }

  std::string Output() { return console_.Text(); }
  std::vector<std::string> Lines() { return RunLines(console_.Text()); }
  std::string Folder() const { return data_.string(); }
  std::string InData(const std::string& name) const { return (data_ / name).string(); }
  std::vector<std::string> Left() const { return ListTree(data_); }
  std::vector<std::string> WorkFoldersLeft() const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(data_))
      if (IsWorkFolderName(e.path().filename().string()))
        found.push_back(e.path().filename().string());
    return found;
  }
  Files ContentsOf(const std::string& name, const std::string& type) {
    Files files;
    EXPECT_TRUE(ReadFakeArchive(ReadFile(data_ / name), type, files)) << name;
    return files;
  }

  ScopedTempDir tmp_;
  fs::path bin_ = tmp_.path() / "bin";
  fs::path data_ = tmp_.path() / "data";
  FakeRunner runner_;
  RecordingConsole console_;
  StartResult start_;
  std::unique_ptr<ConverterApp> app_;
};

}  // namespace tulm::test
