// The parts of the platform layer that are the same in every build: the
// DOS-style name matcher, the argument store, the pinned clock, the life of
// a file, lock or search object, the recorded interruption, and the
// console, which goes through the C library's standard output everywhere.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/platform.h"
#include "platform/platform_common.h"

namespace tulm::platform {

namespace {

// '*' any run, '?' one character; no special rule for dots.
bool MatchPlain(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || FoldAsciiCase(static_cast<unsigned char>(pattern[p])) ==
                                         FoldAsciiCase(static_cast<unsigned char>(name[n])))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

namespace detail {
// Lock-free, so that a signal handler may set them.
std::atomic<int> gInterrupt{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> gConsoleFailed{0};
}  // namespace detail

int InterruptSignal() {
  return detail::gInterrupt.load();
}

bool ConsoleFailed() {
  return detail::gConsoleFailed.load() != 0;
}

std::vector<std::string>& CommandLineArguments() {
  static std::vector<std::string> args;
  return args;
}

std::optional<DateTime>& PinnedClock() {
  static std::optional<DateTime> fixed;
  return fixed;
}

bool MatchPattern(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return name.empty();
  if (MatchPlain(pattern, name)) return true;
  // A trailing ".*" also stands for "no extension": "*.*" is every name,
  // "a*.*" takes "abc" too.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*")
    return MatchPattern(pattern.substr(0, pattern.size() - 2), name);
  // A trailing lone dot asks for names without an extension: "*." takes
  // "README" but not "a.txt".
  if (pattern.back() == '.' && pattern.find_first_not_of('.') != std::string_view::npos &&
      name.find('.') == std::string_view::npos) {
    std::string_view stem = pattern.substr(0, pattern.size() - 1);
    if (stem.find('.') == std::string_view::npos) return MatchPlain(stem, name);
  }
  return false;
}

PString GetCurrentFolder() {
  return FitOrEmpty(CurrentFolderText());
}

Status DirSearch::First(const PString& pathPattern, std::uint8_t attrMask, DirEntry& entry) {
  return Start(pathPattern, attrMask, false, entry);
}

Status DirSearch::FirstTypesOnly(const PString& pathPattern, std::uint8_t attrMask,
                                 DirEntry& entry) {
  return Start(pathPattern, attrMask, true, entry);
}

// Files and locks hold one descriptor each (on Windows, one from the C
// library over the system's handle); only opening, reading and locking it
// differ between builds.
File::File() = default;
// Dropping an open File closes it without a word: a caller for whom the
// close matters (a file written) calls Close and checks it first.
File::~File() {
  (void)Close();
}
File::File(File&& other) noexcept
    : fd_(other.fd_), known_(other.known_), size_(other.size_), time_(other.time_) {
  other.fd_ = -1;
}
File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)Close();
    fd_ = other.fd_;
    known_ = other.known_;
    size_ = other.size_;
    time_ = other.time_;
    other.fd_ = -1;
  }
  return *this;
}

bool File::IsOpen() const {
  return fd_ >= 0;
}

FileLock::FileLock() = default;
FileLock::~FileLock() {
  Release();
}
FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}
FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

int RunInterpreter(std::string_view params) {
  return RunCommand(params).code;
}

void SetClockForTesting(std::optional<DateTime> fixed) {
  PinnedClock() = fixed;
}

int ParamCount() {
  const std::vector<std::string>& args = CommandLineArguments();
  return args.empty() ? 0 : static_cast<int>(args.size()) - 1;
}

PString ParamStr(int index) {
  return PString(ParamText(index));
}

std::string ParamText(int index) {
  const std::vector<std::string>& args = CommandLineArguments();
  if (index < 0 || static_cast<std::size_t>(index) >= args.size()) return std::string();
  return args[static_cast<std::size_t>(index)];
}

namespace {

std::mutex& ConsoleMutex() {
  static std::mutex m;
  return m;
}

thread_local std::string* threadConsole = nullptr;
thread_local std::string* threadCommandOutput = nullptr;
std::atomic<bool> commandEcho{false};

// A console that can no longer be written ends the run: the user would
// see nothing of what follows.
void CheckConsole() {
  if (std::ferror(stdout)) NoteConsoleFailure(errno == EPIPE);
}

// A line shows its control characters escaped ("\n", "\x1b"): a file
// name must not be able to end a line and forge the next one, nor send the
// terminal its own commands.
std::string Escaped(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7F) {
      out.push_back(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
  return out;
}

std::mutex& LogMutex() {
  static std::mutex m;
  return m;
}

File& LogFile() {
  static File file;
  return file;
}

std::atomic<bool> logOpen{false};

void LogLines(std::string_view text) {
  if (!logOpen || text.empty()) return;
  const DateTime t = Now();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u ", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    out += stamp;
    out += text.substr(pos, end - pos);
    out += '\n';
    pos = end + 1;
  }
  std::lock_guard<std::mutex> lock(LogMutex());
  // One write for the lines, so a nested run's lines in the same log are
  // never mixed into them; a log that cannot be written loses lines, never
  // the run.
  (void)LogFile().Write(out.data(), out.size());
}

// The status line as shown (cut to the terminal's width), "" when none;
// guarded by the console's mutex.
std::string& ShownStatus() {
  static std::string status;
  return status;
}

// Takes the status line off the terminal; the console's mutex is held.
void EraseStatus() {
  std::string& shown = ShownStatus();
  if (shown.empty()) return;
  const std::string blank = "\r" + std::string(shown.size(), ' ') + "\r";
  std::fwrite(blank.data(), 1, blank.size(), stdout);
}

// Writes it back; the console's mutex is held.
void DrawStatus() {
  const std::string& shown = ShownStatus();
  if (shown.empty()) return;
  std::fwrite("\r", 1, 1, stdout);
  std::fwrite(shown.data(), 1, shown.size(), stdout);
  std::fflush(stdout);
}

void WriteToConsole(std::string_view text, bool newline) {
  std::string escaped;
  if (newline && std::any_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F;
      })) {
    escaped = Escaped(text);
    text = escaped;
  }
  if (newline) LogLines(text);
  if (threadConsole) {
    threadConsole->append(text);
    if (newline) threadConsole->push_back('\n');
    return;
  }
  std::lock_guard<std::mutex> lock(ConsoleMutex());
  EraseStatus();
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (newline) std::fputc('\n', stdout);
  // Put back only under a whole line: text without its end goes on.
  if (text.empty() || newline || text.back() == '\n') DrawStatus();
  CheckConsole();
}

}  // namespace

void WriteLine(std::string_view text) {
  WriteToConsole(text, true);
}

std::string Printable(std::string_view text) {
  return Escaped(text);
}

Status OpenLog(const PString& path) {
  std::lock_guard<std::mutex> lock(LogMutex());
  Status opened = LogFile().Open(path, OpenMode::Append);
  logOpen = opened.ok();
  return opened;
}

void LogText(std::string_view text) {
  LogLines(text);
}

void WriteText(std::string_view text) {
  WriteToConsole(text, false);
}

void WriteErrorLine(std::string_view text) {
  if (threadConsole || ErrorIsOutput()) return;
  std::lock_guard<std::mutex> lock(ConsoleMutex());
  std::fflush(stdout);
  const std::string line = Escaped(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void SetStatusLine(std::string_view text) {
  static const bool terminal = OutputIsTerminal();
  if (!terminal) return;
  std::string line = Escaped(text);
  // Kept within the width, so it never wraps onto a second line; UTF-8
  // letters are not cut in two.
  const std::size_t width = static_cast<std::size_t>(std::max(TerminalColumns() - 1, 10));
  if (line.size() > width) {
    std::size_t cut = width;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line.resize(cut);
  }
  std::lock_guard<std::mutex> lock(ConsoleMutex());
  EraseStatus();
  ShownStatus() = line;
  DrawStatus();
  CheckConsole();
}

void FlushConsole() {
  if (threadConsole) return;
  std::lock_guard<std::mutex> lock(ConsoleMutex());
  std::fflush(stdout);
  CheckConsole();
}

void SetThreadConsoleBuffer(std::string* buffer) {
  threadConsole = buffer;
}

void SetThreadCommandOutput(std::string* buffer) {
  threadCommandOutput = buffer;
}

std::string* CommandOutputBuffer() {
  return threadCommandOutput ? threadCommandOutput : threadConsole;
}

void SetCommandEcho(bool echo) {
  commandEcho = echo;
}

void EchoCommand(std::string_view command) {
  if (commandEcho) WriteLine("run: " + std::string(command));
}

std::string* ThreadConsoleBuffer() {
  return threadConsole;
}

void ExitProgram(int code) {
  FlushConsole();
  std::exit(code);
}

bool CodePageKnown(int codePage) {
  // 65001 is UTF-8 itself, which the names already are.
  if (codePage <= 0 || codePage > 65535 || codePage == 65001) return false;
  // Plain letters, digits and the signs of names must come through as
  // they are, or a plain name would not match itself.
  constexpr std::string_view kPlain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 !#$%&'()+,-.;=@[]^_`{}~";
  std::string back;
  return FromCodePage(codePage, kPlain, back) && back == kPlain;
}

}  // namespace tulm::platform
