// Starting commands in the Windows build: always through the interpreter
// (%COMSPEC%, else cmd.exe), in a job object so that a time limit or an
// interruption ends the command with everything it started.

#include "platform/win32_api.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_common.h"
#include "platform/win32_text.h"

namespace tulm::platform {

namespace {

using detail::Handle;
using detail::Narrow;
using detail::SysPath;
using detail::Widen;

// Set for good by EndRunningCommands: nothing starts after it, and what
// started in the same moment is ended by its wait.
std::atomic<bool> ending{false};

// An unnamed file for a command's output, gone when closed.
HANDLE OpenCaptureFile() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"tlm", 0, name) == 0)
    return INVALID_HANDLE_VALUE;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                     nullptr);
}

bool IsCmd(const std::string& interpreter) {
  std::string name = UpperName(interpreter);
  for (const char* tail : {"CMD", "CMD.EXE"}) {
    std::string t = tail;
    if (name == t || name.ends_with("\\" + t) || name.ends_with("/" + t)) return true;
  }
  return false;
}

// A word quoted for a program's own argument parser: backslashes before a
// quote are doubled.
std::string ArgvQuote(std::string_view word) {
  std::string out = "\"";
  std::size_t slashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    out.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, '\\');
  return out + "\"";
}

std::string CommandLineFor(const std::string& interpreter, std::string_view params) {
  std::string line = ArgvQuote(interpreter);
  if (IsCmd(interpreter) && params.size() >= 4 && params[0] == ' ' && params[1] == '/' &&
      (params[2] == 'C' || params[2] == 'c') && params[3] == ' ') {
    // With /S cmd.exe takes the outer quotes off and nothing else, so a
    // command that begins with a quoted program name stays whole.
    line += " /S /C \"";
    line += params.substr(4);
    line += '"';
  } else {
    line += params;
  }
  return line;
}

// The read end of a pipe on the command's standard output, emptied while
// the command runs so that it never blocks on a full pipe.
struct Capture {
  HANDLE pipe = nullptr;
  std::string* text = nullptr;
  std::size_t limit = 0;
  bool overflowed = false;

  // Reads what is there now without waiting; true when something was.
  bool Drain() {
    if (pipe == nullptr) return false;
    bool got = false;
    char buffer[16384];
    for (;;) {
      DWORD ready = 0;
      if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &ready, nullptr) || ready == 0) return got;
      DWORD n = 0;
      if (!ReadFile(pipe, buffer, ready < sizeof buffer ? ready : sizeof buffer, &n, nullptr) ||
          n == 0)
        return got;
      got = true;
      // Past the limit the rest is read and dropped, so the command ends.
      if (text->size() + n > limit)
        overflowed = true;
      else
        text->append(buffer, n);
    }
  }
};

// Waits for the process; false when the time limit was reached first. An
// interruption is seen by the command itself on the shared console; one
// that did not end it ends it after the grace time.
bool WaitFor(HANDLE process, HANDLE job, const RunOptions& options, Capture& capture) {
  ULONGLONG start = GetTickCount64();
  ULONGLONG interruptedAt = 0;
  for (;;) {
    // While output comes, it is read at once; otherwise looked for often.
    DWORD wait = capture.pipe == nullptr ? 50 : (capture.Drain() ? 0 : 5);
    if (WaitForSingleObject(process, wait) == WAIT_OBJECT_0) {
      // What the command wrote last; a program it left running may still
      // hold the pipe, so nothing waits for its end.
      while (capture.Drain()) {
      }
      return true;
    }
    if (ending.load()) TerminateJobObject(job, 255);
    ULONGLONG now = GetTickCount64();
    if (options.timeLimitMs != 0 && now - start >= options.timeLimitMs) {
      TerminateJobObject(job, 255);
      WaitForSingleObject(process, INFINITE);
      return false;
    }
    if (InterruptSignal() != 0) {
      if (interruptedAt == 0) interruptedAt = now;
      if (now - interruptedAt >= options.killGraceMs) TerminateJobObject(job, 255);
    }
  }
}

}  // namespace

void EndRunningCommands() {
  ending = true;
}

// ---- Environment ------------------------------------------------------------------------

std::string GetEnv(const char* name) {
  std::wstring key = Widen(name);
  DWORD n = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  if (n == 0) return std::string();
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(key.c_str(), value.data(), n);
  value.resize(n);
  return Narrow(value);
}

// Files carry no owner this program checks; an administrator's run takes
// the places a user's run takes.
bool PrivilegedUser() {
  return false;
}

bool SplitPlainCommand(std::string_view, std::vector<std::string>& words) {
  // cmd.exe has no words of its own that could be split safely here: every
  // command goes through it.
  words.clear();
  return false;
}

RunResult RunCommand(std::string_view params, const RunOptions& options) {
  FlushConsole();
  RunResult result;
  if (options.capturedOutput) options.capturedOutput->clear();
  if (ending.load()) return result;
  std::wstring folder;
  if (!options.folder.empty()) {
    folder = SysPath(options.folder);
    DWORD a = GetFileAttributesW(folder.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) {
      result.status = RunStatus::NoFolder;
      return result;
    }
  }
  std::string interpreter = GetEnv("COMSPEC");
  if (interpreter.empty()) interpreter = "cmd.exe";
  // The command as typed, after the interpreter's " /C ".
  EchoCommand(params.size() >= 4 && params.substr(0, 4) == " /C " ? params.substr(4) : params);
  std::wstring line = Widen(CommandLineFor(interpreter, params));

  STARTUPINFOW si;
  std::memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // A command reads the end of its input at once: an archiver that asks a
  // question must not take its answer from whatever this program was given.
  Handle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!nul.valid()) return result;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul.get();
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  // On a thread whose lines are kept for later, the command's output is
  // kept with them and added when it ends.
  std::string* buffer = CommandOutputBuffer();
  const bool keepOutput = options.outputFile.empty() && buffer != nullptr;
  Handle output(keepOutput ? OpenCaptureFile()
                : options.outputFile.empty()
                    ? nullptr
                    : CreateFileW(SysPath(options.outputFile).c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  struct CaptureBack {
    HANDLE file;
    std::string* buffer;
    ~CaptureBack() {
      if (file == nullptr) return;
      char chunk[4096];
      DWORD n = 0;
      SetFilePointer(file, 0, nullptr, FILE_BEGIN);
      while (ReadFile(file, chunk, sizeof chunk, &n, nullptr) && n > 0) buffer->append(chunk, n);
    }
  } captureBack{keepOutput && output.valid() ? output.get() : nullptr, buffer};
  if (keepOutput || !options.outputFile.empty()) {
    if (!output.valid()) return result;
    si.hStdOutput = output.get();
    si.hStdError = output.get();
  }
  // Standard output into a pipe when it is to be collected; only the
  // child gets the write end.
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (options.capturedOutput && !CreatePipe(&readEnd, &writeEnd, &inherit, 1 << 16)) return result;
  Handle pipeRead(readEnd);
  Handle pipeWrite(writeEnd);
  if (pipeRead.valid()) {
    SetHandleInformation(pipeRead.get(), HANDLE_FLAG_INHERIT, 0);
    si.hStdOutput = pipeWrite.get();
  }

  // Only its standard handles reach the command. The capture files and
  // pipes of the other workers' commands are inheritable too, and a command
  // that got one would hold it open (a pipe would never end) for as long
  // as it, or anything it left running, lives.
  std::vector<HANDLE> inherited;
  for (HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError}) {
    DWORD flags = 0;
    if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetHandleInformation(h, &flags)) continue;
    // A listed handle must be inheritable; that reaches no other command,
    // as every command gets a list.
    if (!(flags & HANDLE_FLAG_INHERIT) &&
        !SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
      continue;
    if (std::find(inherited.begin(), inherited.end(), h) == inherited.end()) inherited.push_back(h);
  }
  SIZE_T attributesSize = 0;
  (void)InitializeProcThreadAttributeList(nullptr, 1, 0, &attributesSize);  // gives the size
  std::vector<unsigned char> attributesBuffer(attributesSize);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributesBuffer.data());
  if (attributesSize == 0 || !InitializeProcThreadAttributeList(attributes, 1, 0, &attributesSize))
    return result;
  struct AttributesDone {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~AttributesDone() { DeleteProcThreadAttributeList(list); }
  } attributesDone{attributes};
  if (!inherited.empty() &&
      !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                 inherited.size() * sizeof(HANDLE), nullptr, nullptr))
    return result;
  STARTUPINFOEXW start;
  std::memset(&start, 0, sizeof start);
  start.StartupInfo = si;
  start.StartupInfo.cb = sizeof start;
  start.lpAttributeList = attributes;

  Handle job(CreateJobObjectW(nullptr, nullptr));
  PROCESS_INFORMATION pi;
  std::memset(&pi, 0, sizeof pi);
  // A bare name is looked up on PATH, as a shell would.
  bool bare = interpreter.find_first_of("\\/:") == std::string::npos;
  std::wstring exe = Widen(interpreter);
  if (!CreateProcessW(bare ? nullptr : exe.c_str(), line.data(), nullptr, nullptr,
                      inherited.empty() ? FALSE : TRUE,
                      CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &start.StartupInfo, &pi))
    return result;
  Handle process(pi.hProcess);
  Handle thread(pi.hThread);
  if (job.valid()) AssignProcessToJobObject(job.get(), process.get());
  ResumeThread(thread.get());
  Capture capture;
  if (pipeRead.valid()) {
    // Our copy closed, the pipe ends with the command's own.
    pipeWrite.Reset();
    capture = Capture{pipeRead.get(), options.capturedOutput, options.captureLimit};
  }

  if (!WaitFor(process.get(), job.get(), options, capture)) {
    result.status = RunStatus::TimedOut;
    return result;
  }
  DWORD code = 255;
  if (!GetExitCodeProcess(process.get(), &code)) code = 255;
  if (code >= 0xC0000000u) {
    // An exception status (a crash) reads like a child ended by a signal.
    result.status = RunStatus::Signaled;
    result.code = 255;
    return result;
  }
  result.status = RunStatus::Exited;
  result.exitCode = static_cast<int>(code);
  result.code = code > 255 ? 255 : static_cast<int>(code);
  if (capture.overflowed) {
    result.status = RunStatus::Overflowed;
    result.code = 255;
  }
  return result;
}

}  // namespace tulm::platform
