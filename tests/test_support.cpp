/*
 * Lets the tests touch the operating system through POSIX calls: files with exact modes and times,
 * guards that undo a change when they go, and programs run against a deadline. Both runners fork a
 * child into its own process group, collect what it writes through pipes and turn its wait status
 * into a CommandResult. The guards keep the old state in themselves, so nested ones for the same
 * variable or for standard input must end in reverse order.
 */
#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include <gtest/gtest.h>

extern char** environ;

namespace tulm::test {

// mkdtemp writes the chosen name over the X's, so it gets a writable, NUL-terminated copy rather
// than the string itself.
ScopedTempDir::ScopedTempDir() {
  std::string tmpl = (fs::temp_directory_path() / "tulm-test-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = fs::path(buf.data());
}

ScopedTempDir::~ScopedTempDir() {
  // Outside a running test there is no test info, and the folder is removed like a passing test's.
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  if (info && info->result() && info->result()->Failed()) {
    std::cerr << "kept temporary folder " << path_ << "\n";
    return;
  }
  // Make everything writable again so read-only test folders go too.
  std::error_code ec;
  // A folder is yielded before the walk goes down into it, so the chmod below unlocks it in time
  // to be read.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // chmod follows links, so a link is left out lest its target, perhaps outside this folder,
    // change mode.
    if (!it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
  }
  // The walk does not yield its own root, and deleting entries needs write permission on the
  // folder that holds them.
  chmod(path_.c_str(), 0755);
  fs::remove_all(path_, ec);
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open shows up here too, because the stream stays failed through the write.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteScript(const fs::path& path, const std::string& body) {
  WriteFile(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
}

// Reads a link's own mode, not its target's. The mask drops the file type and keeps set-id and
// sticky bits: 0100644 gives 0644. A missing path gives 0, the same as a file with no permissions.
std::uint32_t FileMode(const fs::path& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

void SetFileMode(const fs::path& path, std::uint32_t mode) {
  chmod(path.c_str(), mode);
}

// A path that cannot be examined gives all zeros, so two missing files compare equal.
StatTimes GetTimes(const fs::path& path) {
  struct stat st;
  StatTimes t;
  if (lstat(path.c_str(), &st) != 0) return t;
  t.mtimeSec = st.st_mtim.tv_sec;
  t.mtimeNsec = st.st_mtim.tv_nsec;
  t.ctimeSec = st.st_ctim.tv_sec;
  t.ctimeNsec = st.st_ctim.tv_nsec;
  return t;
}

// Sets access and modification time alike, on a link itself rather than its target. The change
// time cannot be chosen: the system moves it to now.
void SetMtime(const fs::path& path, std::int64_t sec, std::int64_t nsec) {
  struct timespec ts[2];
  ts[0].tv_sec = sec;
  ts[0].tv_nsec = nsec;
  ts[1] = ts[0];
  utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}

void MakeSymlink(const fs::path& target, const fs::path& link) {
  if (symlink(target.c_str(), link.c_str()) != 0)
    throw std::runtime_error("cannot link " + link.string());
}

bool RunningAsRoot() {
  return geteuid() == 0;
}

// The owner goes first, since chown may clear set-id bits that the mode is meant to carry.
void SetOwnerAndMode(const fs::path& path, unsigned owner, unsigned mode) {
  if (chown(path.c_str(), static_cast<uid_t>(owner), 0) != 0 ||
      chmod(path.c_str(), static_cast<mode_t>(mode)) != 0)
    throw std::runtime_error("cannot set the owner and mode of " + path.string());
}

// The lock belongs to the calling thread, which can still print; other threads block on their next
// stdout call.
void LockStandardOutput() {
  flockfile(stdout);
}

ScopedEnv::ScopedEnv(const std::string& name, const char* value) : name_(name) {
  // The value is copied before setenv, which may invalidate the pointer. hadValue_ keeps an empty
  // variable apart from an unset one.
  if (const char* old = getenv(name.c_str())) {
    hadValue_ = true;
    oldValue_ = old;
  }
  if (value)
    setenv(name.c_str(), value, 1);
  else
    unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (hadValue_)
    setenv(name_.c_str(), oldValue_.c_str(), 1);
  else
    unsetenv(name_.c_str());
}

// The old input is copied before the file is opened and is close-on-exec, so started programs do
// not inherit the copy. It is -1 if descriptor 0 was closed.
ScopedStdInput::ScopedStdInput(const fs::path& file) : old_(fcntl(0, F_DUPFD_CLOEXEC, 0)) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // The usual path would go wrong here: dup2 of 0 onto itself changes nothing, and the close would
  // shut the new input. Only the close-on-exec flag has to go.
  if (fd == 0) {
    // Standard input was closed, so the file took its number.
    fcntl(0, F_SETFD, 0);
    return;
  }
  // The copy made by dup2 lacks close-on-exec, so programs started later read the file as their
  // input.
  dup2(fd, 0);
  close(fd);
}

ScopedStdInput::~ScopedStdInput() {
  // A standard input that was closed is closed again.
  if (old_ < 0) {
    close(0);
    return;
  }
  dup2(old_, 0);
  close(old_);
}

// Reads until every holder of the pipe's write end is gone, so a background process that keeps the
// output open prolongs the call up to the deadline. A pipe that cannot be made leaves exitCode at
// -1.
CommandResult RunCommand(const std::string& command, const fs::path& workDir,
                         const std::vector<std::string>& env, int timeoutSeconds) {
  CommandResult result;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    // Own process group, so a time-out can end the whole tree.
    setpgid(0, 0);
    int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    close(pipeFds[0]);
    close(pipeFds[1]);
    // _exit skips the exit handlers and buffered output that the child copied from the test
    // process.
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(127);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // While the parent held a write end, read would never report the end.
  close(pipeFds[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool timedOut = false;
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    // The negative pid kills the whole group, including what the shell started.
    if (left <= 0) {
      timedOut = true;
      kill(-pid, SIGKILL);
      break;
    }
    struct pollfd p = {pipeFds[0], POLLIN, 0};
    // Waits a second at most, then looks at the deadline again; the cap also keeps a long limit
    // within int.
    int r = poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (r < 0) continue;
    if (r == 0) continue;
    ssize_t n = read(pipeFds[0], buf, sizeof buf);
    if (n <= 0) break;
    result.output.append(buf, static_cast<std::size_t>(n));
  }
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Tested first, or our own SIGKILL would be reported as 128 + 9 = 137.
  if (timedOut)
    result.exitCode = -2;
  else if (WIFEXITED(status))
    result.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) {
    result.exitCode = 128 + WTERMSIG(status);
    result.signal = WTERMSIG(status);
  }
  return result;
}

namespace {

// Reads what is there (waiting at most waitMs for it): the bytes read, 0
// when nothing came, -1 at the end of the pipe.
long ReadSome(int fd, int waitMs, std::string& into) {
  struct pollfd p = {fd, POLLIN, 0};
  // An interrupted poll also counts as nothing read; the callers' loops check the deadline
  // themselves.
  if (poll(&p, 1, waitMs) <= 0) return 0;
  char buf[4096];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n < 0) return errno == EINTR || errno == EAGAIN ? 0 : -1;
  if (n == 0) return -1;
  into.append(buf, static_cast<std::size_t>(n));
  return static_cast<long>(n);
}

// Negative once the deadline has passed, and 0 for a remainder under a millisecond, so callers
// test for <= 0.
long long MsLeft(std::chrono::steady_clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                               std::chrono::steady_clock::now())
      .count();
}

}  // namespace

CommandResult RunWithReaderGone(const std::vector<std::string>& argv, const fs::path& workDir,
                                const std::vector<std::string>& env,
                                const std::function<bool(const std::string&)>& enough,
                                const std::function<void()>& afterClose, int timeoutSeconds) {
  CommandResult result;
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return result;
  }
  // Closed before the fork, so even the program's first write finds no reader.
  if (!enough) close(out[0]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    // As a shell would start it: default signals, none held.
    signal(SIGPIPE, SIG_DFL);
    // Both the signal mask and ignored signals survive exec, so each has to be reset here.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // Whatever the test process has open (a reader of this very pipe among
    // them) stays out of the program.
    if (close_range(3, ~0u, 0) != 0)
      for (int fd = 3; fd < 65536; ++fd) close(fd);
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(127);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    execv(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool timedOut = false;
  if (enough) {
    // enough is asked before anything is read, so one that accepts an empty string closes the pipe
    // at once.
    while (!enough(result.output)) {
      long long left = MsLeft(deadline);
      if (left <= 0) {
        timedOut = true;
        break;
      }
      if (ReadSome(out[0], static_cast<int>(std::min(left, 1000LL)), result.output) < 0) break;
    }
    // From here a write to standard output raises SIGPIPE, or fails with EPIPE if the program
    // ignores the signal.
    close(out[0]);
  }
  // Runs in the test process, even after a time-out, and its time counts against the deadline.
  if (afterClose) afterClose();
  // The program's children may hold standard error after it ended, so the
  // end of the program is what is waited for, not the end of the pipe.
  std::string errors;
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (timedOut || MsLeft(deadline) <= 0) {
      timedOut = true;
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    // Emptying the pipe while waiting keeps a program with much to say from blocking on a full
    // one.
    ReadSome(err[0], 50, errors);
  }
  // Takes what was still in the pipe at the end, without waiting for children that hold it open.
  while (ReadSome(err[0], 0, errors) > 0) {
  }
  close(err[0]);
  result.output += errors;
  if (timedOut) {
    result.exitCode = -2;
  } else if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
    result.exitCode = 128 + result.signal;
  }
  return result;
}

ScopedGate::ScopedGate(const fs::path& path) : path_(path) {
  if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("cannot make " + path.string());
  // Held for reading and writing: a hook's open finds a writer and does not
  // wait, and its read waits until the gate opens.
  fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error("cannot open " + path.string());
}

ScopedGate::~ScopedGate() {
  // Hooks are let go even when a test leaves early; after an explicit Open this does nothing.
  Open();
}

void ScopedGate::Open() {
  if (fd_ < 0) return;
  // Gone first, so no later hook can open it and wait for a writer; then
  // the last writer goes, and every hook reading sees the end.
  unlink(path_.c_str());
  close(fd_);
  fd_ = -1;
}

// A quote cannot be escaped inside single quotes, so the word is closed, an escaped quote added
// and the word reopened: it's becomes 'it'\''s'. An empty word gives '', still one argument.
std::string ShellQuote(const std::string& word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

bool HaveTool(const std::string& tool) {
  return RunCommand("command -v " + ShellQuote(tool) + " >/dev/null").exitCode == 0;
}

namespace {

// A variable set to nothing counts as unset.
fs::path FromEnvironmentOr(const char* variable, const char* builtIn) {
  const char* value = std::getenv(variable);
  return value && *value ? fs::path(value) : fs::path(builtIn);
}

}  // namespace

fs::path TulmBinary() {
  return FromEnvironmentOr("TULM_BINARY", TULM_BINARY);
}
fs::path DataDir() {
  return TULM_DATA_DIR;
}
fs::path FixturesDir() {
  return TULM_FIXTURES_DIR;
}
fs::path SourceDir() {
  return TULM_SOURCE_DIR;
}
fs::path BuildDir() {
  return FromEnvironmentOr("TULM_BUILD_DIR", TULM_BUILD_DIR);
}

// The kernel's link names the running file whatever argv[0] or the current folder is.
fs::path OwnProgram() {
  return fs::read_symlink("/proc/self/exe");
}

}  // namespace tulm::test
