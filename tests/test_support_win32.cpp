// The test helpers of the Windows build: the same interface as
// test_support.cpp, with commands run through cmd.exe.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>

#include <gtest/gtest.h>

#include "test_support.h"

namespace tulm::test {

namespace {

// The first call only counts: a two-byte é gives n = 1. The length is passed, so no terminator is
// counted, and an empty string returns early because the call rejects length 0.
std::wstring Wide(const std::string& s) {
  if (s.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

// Windows refuses to delete or overwrite a read-only file. Other attributes are kept, and a
// missing path is left alone.
void ClearReadOnly(const fs::path& p) {
  DWORD a = GetFileAttributesW(p.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesW(p.c_str(), a & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
}

}  // namespace

ScopedTempDir::ScopedTempDir() {
  std::random_device rd;
  for (int i = 0; i < 100; ++i) {
    fs::path p = fs::temp_directory_path() / ("tulm-test-" + std::to_string(rd() % 1000000000));
    // Creation fails if the name is taken, so success proves the folder is new; otherwise another
    // number is drawn, up to 100 times.
    if (CreateDirectoryW(p.c_str(), nullptr)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

ScopedTempDir::~ScopedTempDir() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  if (info && info->result() && info->result()->Failed()) {
    std::cerr << "kept temporary folder " << path_.string() << "\n";
    return;
  }
  std::error_code ec;
  // The attribute has to be cleared on each entry before remove_all, which would otherwise stop at
  // a read-only one.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    ClearReadOnly(it->path());
  fs::remove_all(path_, ec);
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  // Lets a test rewrite a file it made read-only; the file is writable afterwards.
  ClearReadOnly(path);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteScript(const fs::path& path, const std::string& body) {
  // There is no POSIX shell here; a test that needs one is skipped before
  // it gets this far (see PosixShellOnly).
  WriteFile(path, "#!/bin/sh\n" + body);
}

// The write bits of a mode stand for the read-only attribute, the only
// permission Windows keeps.
std::uint32_t FileMode(const fs::path& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return 0;
  // A writable file gives 0444 | 0200 = 0644, a read-only one 0444, and a writable folder 0755.
  std::uint32_t mode = (a & FILE_ATTRIBUTE_DIRECTORY) ? 0555 : 0444;
  if (!(a & FILE_ATTRIBUTE_READONLY)) mode |= 0200;
  return mode;
}

void SetFileMode(const fs::path& path, std::uint32_t mode) {
  DWORD a = GetFileAttributesW(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return;
  // Only the owner's write bit counts: 0644 clears the attribute, while 0444 and even 0020 set it.
  if (mode & 0200)
    a &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  else
    a |= FILE_ATTRIBUTE_READONLY;
  SetFileAttributesW(path.c_str(), a);
}

namespace {

// A FILETIME counts steps of 100 ns from 1601; this is that count at the start of 1970.
constexpr std::int64_t kEpochSteps = 116444736000000000LL;

// Joins the two halves into one 64-bit count and moves it to the 1970 epoch, so earlier times come
// out negative.
std::int64_t Steps(const FILETIME& ft) {
  return (static_cast<std::int64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) - kEpochSteps;
}

}  // namespace

StatTimes GetTimes(const fs::path& path) {
  StatTimes t;
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &d)) return t;
  // Ten million steps make a second: w = 15000000 gives 1 s and 5000000 * 100 = 500000000 ns.
  std::int64_t w = Steps(d.ftLastWriteTime);
  t.mtimeSec = w / 10000000;
  t.mtimeNsec = (w % 10000000) * 100;
  // No change time: the creation time stands in for it.
  std::int64_t c = Steps(d.ftCreationTime);
  t.ctimeSec = c / 10000000;
  t.ctimeNsec = (c % 10000000) * 100;
  return t;
}

void SetMtime(const fs::path& path, std::int64_t sec, std::int64_t nsec) {
  // Backup semantics are what allow a folder to be opened, and asking only for attribute access
  // works on read-only files too.
  HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  // The reverse of Steps. Anything finer than 100 ns is dropped: 150 ns becomes one step.
  std::int64_t steps = sec * 10000000 + nsec / 100 + kEpochSteps;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(steps & 0xFFFFFFFF);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(steps) >> 32);
  // The null leaves the creation time alone, which GetTimes reports as the change time; access and
  // write time are both set.
  SetFileTime(h, nullptr, &ft, &ft);
  CloseHandle(h);
}

void MakeSymlink(const fs::path& target, const fs::path& link) {
  std::error_code ec;
  // Windows has separate links for folders and files. The target is looked up from the current
  // folder, and one not found gets a file link.
  if (fs::is_directory(target, ec))
    fs::create_directory_symlink(target, link, ec);
  else
    fs::create_symlink(target, link, ec);
  if (ec) throw std::runtime_error("cannot link " + link.string());
}

bool RunningAsRoot() {
  return false;
}

// As on POSIX, the calling thread owns the lock and other threads wait.
void LockStandardOutput() {
  _lock_file(stdout);
}

ScopedEnv::ScopedEnv(const std::string& name, const char* value) : name_(name) {
  if (const char* old = getenv(name.c_str())) {
    hadValue_ = true;
    oldValue_ = old;
  }
  // _putenv_s also sets the process environment that the program reads.
  _putenv_s(name.c_str(), value ? value : "");
  // _putenv_s treats an empty string as removal, so "" and nullptr both unset the variable; this
  // call makes sure the process environment drops it as well.
  if (!value) SetEnvironmentVariableW(Wide(name).c_str(), nullptr);
}

ScopedEnv::~ScopedEnv() {
  // An old value goes back as it was; otherwise the variable is removed in the same two steps as
  // in the constructor.
  _putenv_s(name_.c_str(), hadValue_ ? oldValue_.c_str() : "");
  if (!hadValue_) SetEnvironmentVariableW(Wide(name_).c_str(), nullptr);
}

ScopedStdInput::ScopedStdInput(const fs::path& file) : old_(GetStdHandle(STD_INPUT_HANDLE)) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  file_ = CreateFileW(file.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                      &sa, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Changes the handle that GetStdHandle and started programs see, not the C library's own stdin.
  // If the file did not open, the old input stays.
  if (file_ != INVALID_HANDLE_VALUE) SetStdHandle(STD_INPUT_HANDLE, file_);
}

ScopedStdInput::~ScopedStdInput() {
  // The old handle is put back before the file is closed, so the standard handle never names a
  // closed one.
  SetStdHandle(STD_INPUT_HANDLE, old_);
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

// Runs the command through cmd.exe and polls the pipe until all writers are gone or time is up. A
// pipe or process that cannot be created leaves exitCode at -1.
CommandResult RunCommand(const std::string& command, const fs::path& workDir,
                         const std::vector<std::string>& env, int timeoutSeconds) {
  CommandResult result;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return result;
  // The security attributes made both ends inheritable, but the child should get only the write
  // end.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                           OPEN_EXISTING, 0, nullptr);

  // The child's environment: ours with the extra settings.
  std::vector<std::pair<std::wstring, std::wstring>> saved;
  // The settings are made in this process, because the child is started with a copy of our
  // environment, and undone right after the start.
  for (const std::string& e : env) {
    // The first = divides the setting, so A=b=c sets A to b=c.
    std::size_t eq = e.find('=');
    std::wstring key = Wide(e.substr(0, eq));
    wchar_t old[32767];
    DWORD n = GetEnvironmentVariableW(key.c_str(), old, 32767);
    // A lone NUL marks a variable to be removed afterwards; no real value can contain one.
    saved.emplace_back(key, n ? std::wstring(old, n) : std::wstring(1, L'\0'));
    SetEnvironmentVariableW(key.c_str(), Wide(e.substr(eq + 1)).c_str());
  }

  // With /S, cmd strips just the outer pair of quotes, so quotes inside the command survive: "a b"
  // x is passed as ""a b" x".
  std::wstring line = L"cmd.exe /S /C \"" + Wide(command) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul;
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write to the command line, so it gets the string's own buffer, not a
  // constant.
  BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                workDir.empty() ? nullptr : workDir.c_str(), &si, &pi);
  for (auto& [key, value] : saved)
    SetEnvironmentVariableW(key.c_str(),
                            value.size() == 1 && value[0] == L'\0' ? nullptr : value.c_str());
  // With our copy closed, the pipe breaks once the last process writing to it ends, and that is
  // what stops the loop below.
  CloseHandle(writeEnd);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!started) {
    CloseHandle(readEnd);
    return result;
  }
  CloseHandle(pi.hThread);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool timedOut = false;
  char buf[4096];
  for (;;) {
    DWORD avail = 0;
    // Peeking first matters because a read on an empty pipe would block past the deadline.
    if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &avail, nullptr)) break;
    if (avail > 0) {
      DWORD got = 0;
      // The leading :: picks the Windows call over this namespace's ReadFile helper.
      if (!::ReadFile(readEnd, buf, sizeof buf, &got, nullptr) || got == 0) break;
      result.output.append(buf, got);
      continue;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      timedOut = true;
      TerminateProcess(pi.hProcess, 1);
      break;
    }
    Sleep(10);
  }
  CloseHandle(readEnd);
  // The exit code is final only once the process has ended; closing the pipe does not prove that.
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  // The 1 given to TerminateProcess is replaced by -2, so a time-out differs from a command that
  // exits with 1.
  result.exitCode = timedOut ? -2 : static_cast<int>(code);
  // Windows programs end lines with CR LF; the tests compare lines.
  result.output.erase(std::remove(result.output.begin(), result.output.end(), '\r'),
                      result.output.end());
  return result;
}

// Creates the file or empties an existing one. Others may read it meanwhile but not write or
// delete it. If it cannot be opened, value_ stays 0 and the destructor closes nothing.
InheritableFile::InheritableFile(const fs::path& path) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, &sa,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) value_ = reinterpret_cast<std::uintptr_t>(h);
}

InheritableFile::~InheritableFile() {
  if (value_ != 0) CloseHandle(reinterpret_cast<HANDLE>(value_));
}

// Compares the end of the handle's full path with fileName, ignoring case, since the full path
// carries a prefix and folders. A value that is no file handle in this process gives no path and
// so false.
bool HandleNamesFile(std::uintptr_t value, const std::string& fileName) {
  wchar_t name[32768];
  DWORD n = GetFinalPathNameByHandleW(reinterpret_cast<HANDLE>(value), name, 32768, 0);
  // A result as large as the buffer means the path did not fit and name holds nothing usable.
  if (n == 0 || n >= 32768) return false;
  std::wstring path(name, n);
  std::wstring want = Wide(fileName);
  return path.size() >= want.size() &&
         _wcsicmp(path.c_str() + path.size() - want.size(), want.c_str()) == 0;
}

fs::path OwnProgram() {
  wchar_t name[32768];
  // A null module means the program itself; the returned length leaves out the terminator.
  DWORD n = GetModuleFileNameW(nullptr, name, 32768);
  return fs::path(std::wstring(name, n));
}

// Wraps the word in double quotes and doubles those inside: say "hi" becomes "say ""hi""".
std::string ShellQuote(const std::string& word) {
  std::string out = "\"";
  for (char c : word) {
    if (c == '"')
      out += "\"\"";
    else
      out += c;
  }
  return out + "\"";
}

// Fixed when the tests are built; the environment is not consulted here, nor in BuildDir.
fs::path TulmBinary() {
  return TULM_BINARY;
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
  return TULM_BUILD_DIR;
}

}  // namespace tulm::test
