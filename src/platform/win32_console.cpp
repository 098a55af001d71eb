// The console, the command line and the console events in the Windows
// build: what a console window tells, writes that must not wait for a
// lock, and the handlers that turn Ctrl-C, a closed window or a fault into
// an orderly end.

#include "platform/win32_api.h"

#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_common.h"
#include "platform/win32_console.h"
#include "platform/win32_text.h"
#include "types/run_error.h"

namespace tulm::platform {

namespace {

using detail::FromSysPath;
using detail::gConsoleFailed;
using detail::gInterrupt;
using detail::Narrow;

constexpr int kSigInt = 2;
constexpr int kSigTerm = 15;

static_assert(detail::kConsoleCtrlC == CTRL_C_EVENT && detail::kConsoleBreak == CTRL_BREAK_EVENT &&
              detail::kConsoleClose == CTRL_CLOSE_EVENT &&
              detail::kConsoleLogoff == CTRL_LOGOFF_EVENT &&
              detail::kConsoleShutdown == CTRL_SHUTDOWN_EVENT);

BOOL WINAPI OnConsoleEvent(DWORD event) {
  detail::HandleConsoleEvent(event);
  return TRUE;
}

FaultReport gFaultReport = nullptr;

LONG WINAPI OnFault(EXCEPTION_POINTERS* info) {
  if (gFaultReport == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  switch (info->ExceptionRecord->ExceptionCode) {
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_INVALID_OPERATION:
      gFaultReport(tulm::kRunErrorDivisionByZero);
      return EXCEPTION_CONTINUE_SEARCH;
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_STACK_OVERFLOW:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
      gFaultReport(tulm::kRunErrorAccessViolation);
      return EXCEPTION_CONTINUE_SEARCH;
    default:
      return EXCEPTION_CONTINUE_SEARCH;
  }
}

}  // namespace

// ---- Command line ----------------------------------------------------------------

std::uint32_t ProcessId() {
  return static_cast<std::uint32_t>(GetCurrentProcessId());
}

void SetCommandLine(int argc, char** argv) {
  std::vector<std::string>& args = CommandLineArguments();
  args.clear();
  // The wide command line, since argv holds the names in the ANSI code page
  // and loses what it cannot show.
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide) {
    for (int i = 0; i < count; ++i) args.push_back(Narrow(wide[i]));
    LocalFree(wide);
  } else {
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  }
  if (args.empty()) args.emplace_back();
  std::wstring self(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (n == 0) break;
    if (n < self.size()) {
      self.resize(n);
      args[0] = FromSysPath(self);
      PString real;
      if (RealPath(PString(args[0]), real)) args[0] = real.str();
      break;
    }
    self.resize(self.size() * 2);
  }
  // Lines are UTF-8 like every text inside the program.
  SetConsoleOutputCP(CP_UTF8);
}

// ---- Interruption -------------------------------------------------------------------

void detail::HandleConsoleEvent(unsigned long event) {
  int sig = (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) ? kSigInt : kSigTerm;
  int none = 0;
  if (!gInterrupt.compare_exchange_strong(none, sig)) ExitProcess(128 + sig);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // Windows ends the process once the handler returns, and anyway a few
    // seconds after the event: the commands are ended now rather than
    // after their grace time, and this thread waits while the run removes
    // its work folder, writes its lists and ends itself.
    EndRunningCommands();
    Sleep(INFINITE);
  }
}

void InstallInterruptHandlers() {
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void NoteConsoleFailure(bool) {
  // No signal stands for a reader that went away here: the run ends with 1.
  gConsoleFailed.store(1);
}

void EndBySignal(int sig) {
  // There is no signal to end by: the exit code tells it as a shell would.
  ExitProgram(128 + sig);
}

bool OutputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) &&
      info.srWindow.Right >= info.srWindow.Left)
    return info.srWindow.Right - info.srWindow.Left + 1;
  return 80;
}

bool ErrorIsOutput() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (out == err) return true;
  // Two handles of one console window.
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode) && GetConsoleMode(err, &mode)) return true;
  BY_HANDLE_FILE_INFORMATION a{};
  BY_HANDLE_FILE_INFORMATION b{};
  return GetFileInformationByHandle(out, &a) && GetFileInformationByHandle(err, &b) &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

void WriteRaw(std::string_view text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  while (!text.empty()) {
    DWORD put = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
    if (!WriteFile(out, text.data(), want, &put, nullptr) || put == 0) return;
    text.remove_prefix(put);
  }
}

void ExitNow(int code) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  // Not reached; the compiler needs to know that this does not return.
  std::abort();
}

void InstallFaultHandlers(FaultReport report) {
  gFaultReport = report;
  // Room on the stack for the report after a stack overflow.
  ULONG reserve = 1 << 16;
  SetThreadStackGuarantee(&reserve);
  SetUnhandledExceptionFilter(OnFault);
}

void OpenMissingStandardDescriptors() {}

}  // namespace tulm::platform
