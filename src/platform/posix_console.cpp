// The console, the command line and the signals in the POSIX build: what
// a terminal tells, writes that must not wait for a lock, the handlers
// that turn an interruption or a fault into an orderly end.

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_common.h"
#include "platform/posix_children.h"
#include "types/run_error.h"

#if defined(__SANITIZE_ADDRESS__)
#define TULM_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TULM_UNDER_ASAN 1
#endif
#endif

namespace tulm::platform {

namespace {

using detail::gConsoleFailed;
using detail::gInterrupt;

// The signals that end a run; each one is caught and the run cleaned up.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// The running commands are in process groups of their own, out of reach
// of the terminal's Ctrl-C: the signal is passed on to them, and a second
// one kills them before the program ends.
void OnInterrupt(int sig) {
  if (gInterrupt.load() != 0) {
    detail::KillChildGroups();
    _exit(128 + sig);
  }
  // The thread it interrupts may be about to look at errno.
  const int savedErrno = errno;
  gInterrupt.store(sig);
  detail::ForwardToChildGroups(sig);
  errno = savedErrno;
}

// Set once, before the handlers are installed. The report only writes and
// ends: the fault may have come from damaged memory, and stdio's buffers
// and lock may be what is damaged (or held).
FaultReport gFaultReport = nullptr;

void OnArithmeticFault(int) {
  gFaultReport(tulm::kRunErrorDivisionByZero);
}
#ifndef TULM_UNDER_ASAN
void OnMemoryFault(int) {
  gFaultReport(tulm::kRunErrorAccessViolation);
}
#endif

}  // namespace

// ---- Command line ----------------------------------------------------------------

std::uint32_t ProcessId() {
  return static_cast<std::uint32_t>(getpid());
}

void SetCommandLine(int argc, char** argv) {
  std::vector<std::string>& args = CommandLineArguments();
  args.clear();
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  if (args.empty()) args.emplace_back();
  // Argument 0 becomes the executable's real path, so files beside it are
  // found even when it was started through a link.
  char* real = realpath("/proc/self/exe", nullptr);
  if (!real && !args[0].empty()) real = realpath(args[0].c_str(), nullptr);
  if (real) {
    args[0] = real;
    std::free(real);
  }
}

// ---- Console ---------------------------------------------------------------------------

void NoteConsoleFailure(bool readerGone) {
  // Nobody reading any more is the same end as the SIGPIPE the program
  // ignores.
  int none = 0;
  if (readerGone) gInterrupt.compare_exchange_strong(none, SIGPIPE);
  gConsoleFailed.store(1);
}

bool OutputIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

int TerminalColumns() {
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

bool ErrorIsOutput() {
  struct stat out {};
  struct stat err {};
  if (fstat(STDOUT_FILENO, &out) != 0 || fstat(STDERR_FILENO, &err) != 0) return false;
  return out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

void WriteRaw(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void ExitNow(int code) {
  _exit(code);
}

// ---- Interruption -------------------------------------------------------------------

void InstallInterruptHandlers() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  // Each handler runs with the others held off, so two signals at once
  // still count as first and second.
  for (int sig : kEndingSignals) sigaddset(&sa.sa_mask, sig);
  // No SA_RESTART: a sleep or a blocking call under way returns at the
  // signal, and the loop around it looks at the recorded signal at once (a
  // wait for a child polls in short rounds, so it looks at it either way).
  sa.sa_flags = 0;
  for (int sig : kEndingSignals) sigaction(sig, &sa, nullptr);
  // A reader that went away ("tulm '*.*' | head") shows as a failed write,
  // after which the run is cleaned up like after any other signal.
  std::signal(SIGPIPE, SIG_IGN);
}

void EndBySignal(int sig) {
  FlushConsole();
  // SIGQUIT's default action would leave a core file in the user's folder.
  struct rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  std::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void InstallFaultHandlers(FaultReport report) {
  gFaultReport = report;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  // One shot: a fault inside the report itself ends the program the
  // ordinary way instead of looping.
  sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sa.sa_handler = OnArithmeticFault;
  sigaction(SIGFPE, &sa, nullptr);
#ifndef TULM_UNDER_ASAN
  // Under AddressSanitizer its own report of a bad access is worth more,
  // and it keeps its own signal stack.
  // An own stack, so a fault from a stack overflow can still be reported.
  static std::vector<char> altStack(1 << 16);
  stack_t ss;
  std::memset(&ss, 0, sizeof ss);
  ss.ss_sp = altStack.data();
  ss.ss_size = altStack.size();
  sigaltstack(&ss, nullptr);
  sa.sa_handler = OnMemoryFault;
  sigaction(SIGSEGV, &sa, nullptr);
  sigaction(SIGBUS, &sa, nullptr);
#endif
}

void OpenMissingStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one, as the lower ones are open.
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

}  // namespace tulm::platform
