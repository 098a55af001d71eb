// Starting commands in the POSIX build: directly or through the
// interpreter, each in its own process group, with a time limit, an
// optional output file, and interrupts passed on to it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_common.h"
#include "platform/posix_children.h"

extern char** environ;

namespace tulm::platform {

namespace {

// ---- The running commands' groups --------------------------------------------------

// A group id while its command runs; its negative once an interrupt was
// passed on to it; 0 for a free slot. Plain lock-free atomics, so the
// signal handlers may read and change them.
static_assert(std::atomic<int>::is_always_lock_free);
// Every job's command and the main thread's at once, so that a second
// signal kills them all.
constexpr std::size_t kMaxGroups = kMaxRunningCommands;
std::array<std::atomic<int>, kMaxGroups> gGroups{};

class GroupSlot {
 public:
  explicit GroupSlot(int group) {
    for (std::atomic<int>& slot : gGroups) {
      int expected = 0;
      if (slot.compare_exchange_strong(expected, group)) {
        slot_ = &slot;
        return;
      }
    }
  }
  ~GroupSlot() { Release(); }
  GroupSlot(const GroupSlot&) = delete;
  GroupSlot& operator=(const GroupSlot&) = delete;

  // Sends the signal unless the handler already passed one on.
  void Forward(int group, int sig) {
    if (slot_ == nullptr) {
      kill(-group, sig);
      return;
    }
    int expected = group;
    if (slot_->compare_exchange_strong(expected, -group)) kill(-group, sig);
  }
  // Done before the child is reaped, so no handler signals a reused id.
  void Release() {
    if (slot_ != nullptr) slot_->store(0);
    slot_ = nullptr;
  }

 private:
  std::atomic<int>* slot_ = nullptr;
};

// ---- Telling plain commands from the rest ---------------------------------------------

bool IsPlainChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("_./:%+,=@-").find(c) != std::string_view::npos;
}

// Words the shell runs itself (its built-ins and reserved words): started
// directly they would do something else or nothing at all.
bool ShellRunsItself(std::string_view word) {
  static constexpr std::string_view kWords[] = {
      ".",        ":",        "[",      "alias",   "bg",    "break", "case",   "cd",   "chdir",
      "command",  "continue", "do",     "done",    "echo",  "elif",  "else",   "esac", "eval",
      "exec",     "exit",     "export", "false",   "fc",    "fg",    "fi",     "for",  "getopts",
      "hash",     "if",       "in",     "jobs",    "kill",  "local", "printf", "pwd",  "read",
      "readonly", "return",   "set",    "shift",   "test",  "then",  "times",  "trap", "true",
      "type",     "ulimit",   "umask",  "unalias", "unset", "until", "wait",   "while"};
  for (std::string_view w : kWords)
    if (w == word) return true;
  return false;
}

// NAME=value before a command sets a variable for it.
bool IsAssignment(std::string_view word) {
  std::size_t eq = word.find('=');
  if (eq == std::string_view::npos || eq == 0) return false;
  for (std::size_t i = 0; i < eq; ++i) {
    char c = word[i];
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// ---- Time ------------------------------------------------------------------------------

std::int64_t NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

constexpr std::int64_t kLookAgainMs = 500;

// Set for good by EndRunningCommands: the run is ending, and a command a
// worker was about to start must not start, or must end at once; one that
// ignores the first signal is killed after the grace time, as on an
// interruption.
std::atomic<bool> gEnding{false};

// ---- Starting -------------------------------------------------------------------------

// Owns the spawn attributes and file actions of one start.
class SpawnSetup {
 public:
  SpawnSetup() {
    ok_ = posix_spawnattr_init(&attr_) == 0;
    if (!ok_) return;
    actionsOk_ = posix_spawn_file_actions_init(&actions_) == 0;
    ok_ = actionsOk_;
  }
  ~SpawnSetup() {
    if (actionsOk_) posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Its own process group, every signal at its default and none blocked:
  // this program catches or ignores some, which must not reach archivers.
  bool Prepare(int folderFd, int outputFd, int captureFd) {
    if (!ok_) return false;
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    bool ok = posix_spawnattr_setsigdefault(&attr_, &all) == 0 &&
              posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
              posix_spawnattr_setpgroup(&attr_, 0) == 0 &&
              posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                                   POSIX_SPAWN_SETPGROUP) == 0;
    // An archiver that asks a question must not read whatever this program
    // was given (a "while read" loop's lines): it reads the end at once.
    if (ok) ok = posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0) == 0;
    if (ok && folderFd >= 0) ok = posix_spawn_file_actions_addfchdir_np(&actions_, folderFd) == 0;
    if (ok && outputFd >= 0)
      ok = posix_spawn_file_actions_adddup2(&actions_, outputFd, 1) == 0 &&
           posix_spawn_file_actions_adddup2(&actions_, outputFd, 2) == 0;
    if (ok && captureFd >= 0) ok = posix_spawn_file_actions_adddup2(&actions_, captureFd, 1) == 0;
    return ok;
  }

  int Spawn(pid_t& pid, const std::string& program, bool searchPath,
            std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return searchPath ? posix_spawnp(&pid, program.c_str(), &actions_, &attr_, argv.data(), environ)
                      : posix_spawn(&pid, program.c_str(), &actions_, &attr_, argv.data(), environ);
  }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
  bool actionsOk_ = false;
};

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The text after the " /C " switch (or, without it, after leading blanks).
std::string CommandOf(std::string_view params) {
  if (params.size() >= 4 && params[0] == ' ' && params[1] == '/' &&
      (params[2] == 'C' || params[2] == 'c') && params[3] == ' ')
    return std::string(params.substr(4));
  std::size_t start = params.find_first_not_of(" \t");
  return start == std::string_view::npos ? std::string() : std::string(params.substr(start));
}

// How the ended child's status reads.
void SetEnded(RunResult& result, int code, int status) {
  if (code == CLD_EXITED) {
    result.status = RunStatus::Exited;
    result.exitCode = status;
    result.code = status & 0xFF;
    return;
  }
  result.status = RunStatus::Signaled;
  result.signal = status;
  // The interpreter reports a program it started that a signal ended as
  // 128 + the signal; the interpreter itself ended that way gives 255.
  result.code = result.direct ? 128 + status : 255;
}

// A descriptor that becomes readable when the child ends; -1 where the
// kernel has none. (The system call itself: glibc 2.36's wrapper lacks C
// linkage in C++.)
int PidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

// The read end of a pipe on the child's standard output, collected into a
// text while the child runs so that it never blocks on a full pipe.
struct Capture {
  int fd = -1;
  std::string* text = nullptr;
  std::size_t limit = 0;
  bool overflowed = false;

  // Reads what is there now (the descriptor does not block).
  void Drain() {
    if (fd < 0) return;
    char buffer[16384];
    for (;;) {
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // A child that closed its output but runs on would otherwise make
      // every poll return at once: the wait would spin.
      if (n == 0) fd = -1;
      if (n <= 0) return;
      if (text->size() + static_cast<std::size_t>(n) > limit) {
        overflowed = true;
        continue;
      }
      text->append(buffer, static_cast<std::size_t>(n));
    }
  }
};

// Waits for the child, passing on interrupts and keeping the time limit.
void Wait(pid_t pid, const RunOptions& options, RunResult& result, Capture& capture) {
  GroupSlot slot(pid);
  Fd pidfd(PidFd(pid));
  const std::int64_t start = NowMs();
  const std::int64_t deadline = options.timeLimitMs > 0 ? start + options.timeLimitMs : -1;
  std::int64_t killAt = -1;
  bool interrupted = false, timedOut = false;
  siginfo_t info;
  for (;;) {
    info.si_pid = 0;
    int w = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WSTOPPED | WNOHANG | WNOWAIT);
    if (w < 0 && errno != EINTR) break;
    if (w == 0 && info.si_pid == pid) {
      if (info.si_code == CLD_EXITED || info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) {
        // The group's id cannot be taken by another process while its
        // leader is unreaped: what a limit or an interrupt left of the
        // group ends with it.
        if (timedOut || interrupted || gEnding.load()) kill(-pid, SIGKILL);
        slot.Release();
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        capture.Drain();
        if (timedOut) {
          result.status = RunStatus::TimedOut;
          result.signal = info.si_code == CLD_EXITED ? 0 : info.si_status;
          result.code = 255;
        } else {
          SetEnded(result, info.si_code, info.si_status);
          if (capture.overflowed) {
            result.status = RunStatus::Overflowed;
            result.code = 255;
          }
        }
        return;
      }
      if (info.si_code == CLD_STOPPED) {
        // In a group of its own the command stops when it reads from the
        // terminal; nobody would ever continue it.
        kill(-pid, SIGKILL);
        kill(-pid, SIGCONT);
      }
    }
    const std::int64_t now = NowMs();
    int sig = InterruptSignal();
    if (sig != 0 && !interrupted) {
      interrupted = true;
      slot.Forward(pid, sig);
      killAt = now + options.killGraceMs;
    }
    if (!interrupted && gEnding.load()) {
      interrupted = true;
      kill(-pid, SIGTERM);
      killAt = now + options.killGraceMs;
    }
    if (deadline >= 0 && now >= deadline && !timedOut) {
      timedOut = true;
      kill(-pid, SIGTERM);
      if (killAt < 0 || killAt > now + options.killGraceMs) killAt = now + options.killGraceMs;
    }
    if (killAt >= 0 && now >= killAt) {
      kill(-pid, SIGKILL);
      killAt = -1;
    }
    std::int64_t wakeAt = -1;
    if (deadline >= 0 && !timedOut) wakeAt = deadline;
    if (killAt >= 0 && (wakeAt < 0 || killAt < wakeAt)) wakeAt = killAt;
    // A stopped child or an interrupt taken by another thread wakes
    // nothing, so the wait looks again at least this often.
    std::int64_t timeout = wakeAt < 0 ? kLookAgainMs : (wakeAt > now ? wakeAt - now : 0);
    if (timeout > kLookAgainMs) timeout = kLookAgainMs;
    capture.Drain();
    if (pidfd.get() >= 0) {
      // Wakes when the child ends or writes, when the time is up, or on a
      // signal.
      struct pollfd p[2] = {{pidfd.get(), POLLIN, 0}, {capture.fd, POLLIN, 0}};
      poll(p, capture.fd >= 0 ? 2 : 1, static_cast<int>(timeout));
    } else {
      // No pidfd (an older kernel): look again shortly.
      struct timespec ts = {0, (timeout < 10 ? static_cast<long>(timeout) : 10L) * 1000000L};
      nanosleep(&ts, nullptr);
    }
  }
  result.status = RunStatus::NotStarted;
  result.code = 255;
}

// Starts one program; on a start failure returns the error number.
int Start(const std::string& program, bool searchPath, std::vector<std::string>& args, int folderFd,
          int outputFd, const RunOptions& options, RunResult& result) {
  SpawnSetup setup;
  // The child's standard output through a pipe, when it is to be collected.
  int pipeFds[2] = {-1, -1};
  if (options.capturedOutput && pipe2(pipeFds, O_CLOEXEC) != 0) return EMFILE;
  Fd readEnd(pipeFds[0]);
  Fd writeEnd(pipeFds[1]);
  if (readEnd.get() >= 0) fcntl(readEnd.get(), F_SETFL, O_NONBLOCK);
  if (!setup.Prepare(folderFd, outputFd, writeEnd.get())) return ENOMEM;
  pid_t pid = 0;
  int err = setup.Spawn(pid, program, searchPath, args);
  if (err != 0) return err;
  Capture capture;
  if (options.capturedOutput) {
    // Only the child may hold the write end, or the pipe never ends.
    writeEnd.Reset();
    capture = Capture{readEnd.get(), options.capturedOutput, options.captureLimit};
  }
  Wait(pid, options, result, capture);
  return 0;
}

// An unnamed file for a command's output: gone from the file system from
// the start, so nothing is left behind however the program ends.
int OpenCaptureFile() {
  std::string folder = GetEnv("TMPDIR");
  if (folder.empty()) folder = "/tmp";
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = folder + "/tulm-XXXXXX";
  fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

}  // namespace

void EndRunningCommands() {
  gEnding = true;
  detail::ForwardToChildGroups(SIGTERM);
}

namespace detail {

void ForwardToChildGroups(int sig) {
  for (std::atomic<int>& slot : gGroups) {
    int group = slot.load();
    if (group > 0 && slot.compare_exchange_strong(group, -group)) kill(-group, sig);
  }
}

void KillChildGroups() {
  for (std::atomic<int>& slot : gGroups) {
    int group = slot.load();
    if (group != 0) kill(group > 0 ? -group : group, SIGKILL);
  }
}

}  // namespace detail

// ---- Environment ------------------------------------------------------------------------

std::string GetEnv(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

bool PrivilegedUser() {
  return geteuid() == 0;
}

bool SplitPlainCommand(std::string_view command, std::vector<std::string>& words) {
  words.clear();
  std::size_t i = 0;
  while (i < command.size()) {
    if (command[i] == ' ') {
      ++i;
      continue;
    }
    std::string word;
    while (i < command.size() && command[i] != ' ') {
      char c = command[i];
      if (IsPlainChar(c)) {
        word += c;
        ++i;
      } else if (c == '\'') {
        std::size_t close = command.find('\'', i + 1);
        if (close == std::string_view::npos) return false;
        word.append(command.substr(i + 1, close - i - 1));
        i = close + 1;
      } else if (c == '\\' && i + 1 < command.size() && command[i + 1] == '\'') {
        word += '\'';
        i += 2;
      } else {
        return false;
      }
    }
    words.push_back(std::move(word));
  }
  return !words.empty();
}

RunResult RunCommand(std::string_view params, const RunOptions& options) {
  FlushConsole();
  RunResult result;
  if (options.capturedOutput) options.capturedOutput->clear();
  // Nothing starts once the run is ending; what starts in the same moment
  // is ended by its wait.
  if (gEnding.load()) return result;
  Fd folder(options.folder.empty()
                ? -1
                : open(options.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!options.folder.empty() && folder.get() < 0) {
    result.status = RunStatus::NoFolder;
    return result;
  }
  // On a thread whose lines are kept for later, the command's output is
  // kept with them, in a file no one else can see, and added when it ends.
  std::string* buffer = CommandOutputBuffer();
  const bool capture = options.outputFile.empty() && buffer != nullptr;
  Fd output(capture ? OpenCaptureFile()
            : options.outputFile.empty()
                ? -1
                : open(options.outputFile.c_str(),
                       O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY | O_CLOEXEC, 0666));
  if ((capture || !options.outputFile.empty()) && output.get() < 0) return result;
  struct CaptureBack {
    int fd;
    std::string* buffer;
    ~CaptureBack() {
      if (fd < 0) return;
      char chunk[4096];
      lseek(fd, 0, SEEK_SET);
      for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;)
        buffer->append(chunk, static_cast<std::size_t>(n));
    }
  } captureBack{capture ? output.get() : -1, buffer};

  const std::string command = CommandOf(params);
  EchoCommand(command);
  std::string interpreter = GetEnv("COMSPEC");
  std::vector<std::string> words;
  if (interpreter.empty() && SplitPlainCommand(command, words) && !ShellRunsItself(words[0]) &&
      !IsAssignment(words[0])) {
    result.direct = true;
    const std::string program = words[0];
    int err = Start(program, true, words, folder.get(), output.get(), options, result);
    if (err == 0) return result;
    // A file without a "#!" line the shell runs as a script itself.
    if (err != ENOEXEC) {
      // The shell would have said so on the same stream.
      std::string line = program + (err == ENOENT ? ": not found\n" : ": cannot run\n");
      if (write(output.get() >= 0 ? output.get() : 2, line.data(), line.size()) < 0) {
      }
      result.status = RunStatus::NotStarted;
      result.code = err == ENOENT ? 127 : 126;
      return result;
    }
    result.direct = false;
  }

  if (interpreter.empty()) interpreter = "/bin/sh";
  std::vector<std::string> args = {interpreter, "-c", command};
  // A bare name is looked up on PATH, as a shell would.
  bool searchPath = interpreter.find('/') == std::string::npos;
  if (Start(interpreter, searchPath, args, folder.get(), output.get(), options, result) != 0) {
    result.status = RunStatus::NotStarted;
    result.code = 255;
  }
  return result;
}

}  // namespace tulm::platform
