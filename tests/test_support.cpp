#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include <gtest/gtest.h>

extern char** environ;

namespace tulm::test {

ScopedTempDir::ScopedTempDir() {
  std::string tmpl = (fs::temp_directory_path() / "tulm-test-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = fs::path(buf.data());
}

ScopedTempDir::~ScopedTempDir() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  if (info && info->result() && info->result()->Failed()) {
    std::cerr << "kept temporary folder " << path_ << "\n";
    return;
  }
  // Make everything writable again so read-only test folders go too.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
  }
  chmod(path_.c_str(), 0755);
  fs::remove_all(path_, ec);
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteScript(const fs::path& path, const std::string& body) {
  WriteFile(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
}

std::uint32_t FileMode(const fs::path& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

void SetFileMode(const fs::path& path, std::uint32_t mode) {
  chmod(path.c_str(), mode);
}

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

void LockStandardOutput() {
  flockfile(stdout);
}

ScopedEnv::ScopedEnv(const std::string& name, const char* value) : name_(name) {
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
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(127);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool timedOut = false;
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      timedOut = true;
      kill(-pid, SIGKILL);
      break;
    }
    struct pollfd p = {pipeFds[0], POLLIN, 0};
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

namespace {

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

}  // namespace tulm::test
