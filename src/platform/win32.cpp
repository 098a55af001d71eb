// The Windows build of the platform layer. Texts are UTF-8 inside the
// program and UTF-16 at every call of the system; paths too long for the
// classic limit go through the "\\?\" form.

#include "platform/win32_api.h"

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_common.h"
#include "platform/win32_text.h"
#include "types/run_error.h"

namespace tulm::platform {

namespace detail {
// ---- Texts at the boundary ---------------------------------------------------

std::wstring Widen(std::string_view text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                              static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) {
    // Not UTF-8: taken byte by byte as the ANSI code page, so the name still
    // reaches the system instead of vanishing.
    n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
  }
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view text) {
  if (text.empty()) return std::string();
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

bool IsSlash(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// The classic limit of a path, less room for a name searched inside it.
constexpr std::size_t kShortPathMax = 240;

// A path for the system: '/' becomes '\', and a long path gets the "\\?\"
// form, which takes the text as it is (so it is made absolute first).
std::wstring SysPath(std::string_view path, bool alwaysLong) {
  std::wstring w = Widen(path);
  for (wchar_t& c : w)
    if (c == L'/') c = L'\\';
  if ((w.size() < kShortPathMax && !alwaysLong) || w.starts_with(L"\\\\?\\")) return w;
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  full.resize(n);
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// A path the system gave back, without the "\\?\" form.
std::string FromSysPath(std::wstring path) {
  if (path.starts_with(L"\\\\?\\UNC\\"))
    path = L"\\\\" + path.substr(8);
  else if (path.starts_with(L"\\\\?\\"))
    path = path.substr(4);
  return Narrow(path);
}

}  // namespace detail

namespace {

using detail::FromSysPath;
using detail::IsSlash;
using detail::Narrow;
using detail::SysPath;
using detail::Widen;

constexpr int kSigInt = 2;
constexpr int kSigTerm = 15;

// ---- Errors ---------------------------------------------------------------------

int FromSystemError(DWORD e) {
  switch (e) {
    case ERROR_SUCCESS:
      return kOk;
    case ERROR_FILE_NOT_FOUND:
      return kErrFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
      return kErrPathNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_DIR_NOT_EMPTY:
    case ERROR_CURRENT_DIRECTORY:
      return kErrAccessDenied;
    case ERROR_NOT_SAME_DEVICE:
      return kErrNotSameDevice;
    case ERROR_NO_MORE_FILES:
      return kErrNoMoreFiles;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return kErrExists;
    default:
      return kErrOther;
  }
}

int LastError() {
  return FromSystemError(GetLastError());
}

int FolderError() {
  int code = LastError();
  return code == kErrFileNotFound ? kErrPathNotFound : code;
}

// ---- Attributes and times --------------------------------------------------------

// Whether an open reparse point stands for another name (a symbolic link, a
// junction) rather than for data of its own; true when that cannot be told.
bool IsNameSurrogate(HANDLE h) {
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return true;
  return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         IsReparseTagNameSurrogate(tag.ReparseTag);
}

bool IsLinkAttr(DWORD attr) {
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The attribute byte the callers know; a link is reported as a file.
std::uint8_t AttrByte(DWORD attr, bool asLink) {
  std::uint8_t out = static_cast<std::uint8_t>(attr & (kAttrReadOnly | kAttrHidden | kAttrSystem));
  if (asLink) return static_cast<std::uint8_t>((out & ~kAttrReadOnly) | kAttrArchive);
  if (attr & FILE_ATTRIBUTE_DIRECTORY)
    out |= kAttrFolder;
  else
    out |= kAttrArchive;
  return out;
}

// 100-nanosecond steps since 1601 against seconds since 1970.
constexpr std::int64_t kEpochSteps = 116444736000000000LL;

FileTime FromFiletime(const FILETIME& ft) {
  std::int64_t steps =
      (static_cast<std::int64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime) - kEpochSteps;
  std::int64_t sec = steps / 10000000;
  std::int64_t rest = steps % 10000000;
  if (rest < 0) {
    rest += 10000000;
    --sec;
  }
  return FileTime{sec, rest * 100};
}

FILETIME ToFiletime(const FileTime& t) {
  std::int64_t steps = t.sec * 10000000 + t.nsec / 100 + kEpochSteps;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(steps & 0xFFFFFFFF);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(steps) >> 32);
  return ft;
}

// An owned handle, closed at the end of its scope.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// Opens a file or folder only to ask about it.
HANDLE OpenForQuery(const PString& path, bool followLinks) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return CreateFileW(SysPath(path.view()).c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     flags, nullptr);
}

// Set on the system's handler thread, read by every thread.
std::atomic<int> gInterrupt{0};
std::atomic<int> gConsoleFailed{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  int sig = (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) ? kSigInt : kSigTerm;
  int none = 0;
  if (!gInterrupt.compare_exchange_strong(none, sig)) ExitProcess(128 + sig);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // Windows ends the process once this returns, and anyway a few seconds
    // after the event: the commands are ended now rather than after their
    // grace time, and this thread waits while the run removes its work
    // folder, writes its lists and ends itself.
    EndRunningCommands();
    Sleep(INFINITE);
  }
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

PString FitOrEmpty(const std::string& s) {
  return s.size() <= PString::kMax ? PString(s) : PString();
}

std::string CurrentFolderText() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return std::string();
  std::wstring w(n, L'\0');
  n = GetCurrentDirectoryW(n, w.data());
  w.resize(n);
  std::string out = FromSysPath(w);
  // Only a drive's root keeps its separator.
  if (out.size() > 3 && out.back() == '\\') out.pop_back();
  return out;
}

}  // namespace

// ---- Errors ----------------------------------------------------------------

std::string LastErrorText() {
  const DWORD e = GetLastError();
  if (e == ERROR_SUCCESS) return std::string();
  wchar_t buf[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, e,
                           0, buf, sizeof buf / sizeof buf[0], nullptr);
  return WithoutMessageEnd(Narrow(std::wstring_view(buf, n)));
}

// ---- Traits ----------------------------------------------------------------

char PathSeparator() {
  return '\\';
}
bool DrivesInPaths() {
  return true;
}
bool CaseSensitiveNames() {
  return false;
}

bool FilesHaveModes() {
  return false;
}

std::string UpperName(std::string_view name) {
  int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                                 static_cast<int>(name.size()), nullptr, 0);
  if (size <= 0) {
    // Not UTF-8 (or empty): only the Latin letters, so no two names become one.
    std::string out(name);
    for (char& c : out) c = static_cast<char>(FoldAsciiCase(static_cast<unsigned char>(c)));
    return out;
  }
  std::wstring w = Widen(name);
  // The invariant upper case, as NTFS and FAT compare long names.
  std::wstring up(w.size(), L'\0');
  int n =
      LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, w.c_str(), static_cast<int>(w.size()),
                    up.data(), static_cast<int>(up.size()), nullptr, nullptr, 0);
  if (n <= 0) return std::string(name);
  up.resize(static_cast<std::size_t>(n));
  return Narrow(up);
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  const std::wstring wa = Widen(a);
  const std::wstring wb = Widen(b);
  return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                              static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

// cmd.exe reads % and " everywhere, and & | < > ^ ( ) outside quotes. Inside
// double quotes only % and " matter, so each is written between two quoted
// parts: "a&b "%"PATH"%" c" reaches the program as the one argument
// a&b %PATH% c, and cmd.exe finds no variable in it, since the name between
// two percent signs always holds quotes ("PATH"), which no variable has. A
// quote (no file name holds one) is written \^" outside the quotes, so it
// does not turn cmd.exe's quoting off.
std::string QuoteArgument(std::string_view word) {
  static constexpr std::string_view kSpecial = " \t&()[]{}^=;!'+,`~%|<>\"";
  if (word.empty()) return "\"\"";
  if (word.find_first_of(kSpecial) == std::string_view::npos) return std::string(word);
  std::string out = "\"";
  std::size_t slashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    if (c == '%' || c == '"') {
      // The quote closes right after the backslashes, so they are doubled
      // for the program's argument parser.
      out.append(slashes * 2, '\\');
      out += c == '%' ? "\"%\"" : "\"\\^\"\"";
    } else {
      out.append(slashes, '\\');
      out += c;
    }
    slashes = 0;
  }
  out.append(slashes * 2, '\\');
  return out + "\"";
}

// ---- Attributes --------------------------------------------------------------

int GetAttributes(const PString& path, std::uint8_t& attr) {
  DWORD a = GetFileAttributesW(SysPath(path.view()).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return LastError();
  attr = AttrByte(a, false);
  return kOk;
}

int SetAttributes(const PString& path, std::uint8_t attr) {
  std::wstring w = SysPath(path.view());
  DWORD a = GetFileAttributesW(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return LastError();
  // Only the read-only state changes, as on every build; hidden and system
  // stay what they were.
  DWORD wanted = (attr & kAttrReadOnly) ? (a | FILE_ATTRIBUTE_READONLY)
                                        : (a & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  if (wanted == a) return kOk;
  wanted &= FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
  return SetFileAttributesW(w.c_str(), wanted) ? kOk : LastError();
}

bool GetFileAccess(const PString& path, FileAccess& access) {
  if (GetFileAttributesW(SysPath(path.view()).c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  access = FileAccess{true, 0, 0, 0};
  return true;
}

SavedAttributes SaveAttributes(const PString& path) {
  DWORD a = GetFileAttributesW(SysPath(path.view()).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return SavedAttributes{};
  return SavedAttributes{true, static_cast<std::uint32_t>(a)};
}

int RestoreAttributes(const PString& path, const SavedAttributes& saved) {
  if (!saved.valid) return kErrOther;
  DWORD wanted =
      saved.bits & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
  return SetFileAttributesW(SysPath(path.view()).c_str(), wanted) ? kOk : LastError();
}

FileTime CurrentFileTime() {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  return FromFiletime(now);
}

bool GetFileId(const PString& path, bool followLinks, FileId& id) {
  Handle h(OpenForQuery(path, followLinks));
  if (!h.valid()) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h.get(), &info)) return false;
  id.device = info.dwVolumeSerialNumber;
  id.inode = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return true;
}

bool GetFileVersion(const PString& path, FileVersion& version) {
  Handle h(OpenForQuery(path, false));
  if (!h.valid()) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h.get(), &info)) return false;
  version.id.device = info.dwVolumeSerialNumber;
  version.id.inode = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  version.size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  version.time = FromFiletime(info.ftLastWriteTime);
  return true;
}

// ---- Directory search ----------------------------------------------------------

struct DirSearch::State {
  HANDLE find = INVALID_HANDLE_VALUE;
  bool pending = false;  // the entry in data is not reported yet
  WIN32_FIND_DATAW data{};
  std::string pattern;
  std::uint8_t mask = 0;
  ~State() {
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
  }
};

DirSearch::DirSearch() = default;
DirSearch::~DirSearch() = default;
DirSearch::DirSearch(DirSearch&&) noexcept = default;
DirSearch& DirSearch::operator=(DirSearch&&) noexcept = default;

int DirSearch::First(const PString& pathPattern, std::uint8_t attrMask, DirEntry& entry) {
  return Start(pathPattern, attrMask, false, entry);
}

// The folder listing of Windows carries every detail, so a search for types
// only costs nothing less and gives the same entries.
int DirSearch::FirstTypesOnly(const PString& pathPattern, std::uint8_t attrMask, DirEntry& entry) {
  return Start(pathPattern, attrMask, true, entry);
}

int DirSearch::Start(const PString& pathPattern, std::uint8_t attrMask, bool, DirEntry& entry) {
  Close();
  longNames_.clear();
  auto state = std::make_unique<State>();
  std::string_view text = pathPattern.view();
  std::size_t cut = text.find_last_of("\\/:");
  std::string folder =
      cut == std::string_view::npos ? std::string() : std::string(text.substr(0, cut + 1));
  state->pattern = std::string(cut == std::string_view::npos ? text : text.substr(cut + 1));
  state->mask = attrMask;
  // The system lists every name; our own matcher picks them, the same on
  // every build (the system's one also matches short 8.3 names).
  std::wstring query = SysPath(folder + "*");
  state->find = FindFirstFileExW(query.c_str(), FindExInfoBasic, &state->data,
                                 FindExSearchNameMatch, nullptr, 0);
  if (state->find == INVALID_HANDLE_VALUE) {
    int code = FolderError();
    // An empty root reports no file rather than an error.
    return code == kErrFileNotFound ? kErrNoMoreFiles : code;
  }
  state->pending = true;
  state_ = std::move(state);
  return Next(entry);
}

int DirSearch::Next(DirEntry& entry) {
  if (!state_ || state_->find == INVALID_HANDLE_VALUE) return kErrNoMoreFiles;
  for (;;) {
    if (!state_->pending && !FindNextFileW(state_->find, &state_->data)) {
      DWORD e = GetLastError();
      Close();
      return e == ERROR_NO_MORE_FILES ? kErrNoMoreFiles : FromSystemError(e);
    }
    state_->pending = false;
    const WIN32_FIND_DATAW& d = state_->data;
    std::string name = Narrow(d.cFileName);
    if (!MatchPattern(state_->pattern, name)) continue;
    // Only a reparse point that names another file is a link; others
    // (deduplicated files, cloud placeholders) are files with their data.
    bool link = (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                IsReparseTagNameSurrogate(d.dwReserved0);
    if (name.size() > PString::kMax) {
      if (!link) longNames_.push_back({name, (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
      continue;
    }
    std::uint8_t attr = AttrByte(d.dwFileAttributes, link);
    if ((attr & kAttrFolder) && !(state_->mask & kAttrFolder)) continue;
    if ((attr & kAttrHidden) && !(state_->mask & kAttrHidden)) continue;
    if ((attr & kAttrSystem) && !(state_->mask & kAttrSystem)) continue;
    entry.name = PString(name);
    entry.attr = attr;
    entry.size = (attr & kAttrFolder)
                     ? 0
                     : (static_cast<std::uint64_t>(d.nFileSizeHigh) << 32 | d.nFileSizeLow);
    entry.time = FromFiletime(d.ftLastWriteTime);
    entry.isLink = link;
    entry.isSpecial = false;
    entry.isRegular = !link && (attr & kAttrFolder) == 0;
    entry.id = FileId{};
    return kOk;
  }
}

void DirSearch::Close() {
  state_.reset();
}

// ---- Tree walk ---------------------------------------------------------------------

namespace {

bool IsDotName(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

// A read-only folder cannot be removed on Windows; opening one up is what
// granting the owner his rights means here.
void GrantOwner(const std::wstring& folder, DWORD attr) {
  if (attr & FILE_ATTRIBUTE_READONLY)
    SetFileAttributesW(folder.c_str(), attr & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
}

// Whole seconds since 1970 of a FILETIME taken as UTC.
std::int64_t UnixSeconds(const FILETIME& ft) {
  const std::uint64_t ticks =
      static_cast<std::uint64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
  return (static_cast<std::int64_t>(ticks) - 116444736000000000LL) / 10000000LL;
}

// The same moment on the local clock, with the rules of that date.
std::int64_t LocalSeconds(const FILETIME& ft) {
  SYSTEMTIME utc, local;
  FILETIME asUtc;
  if (!FileTimeToSystemTime(&ft, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
      !SystemTimeToFileTime(&local, &asUtc))
    return UnixSeconds(ft);
  return UnixSeconds(asUtc);
}

bool ReadWholeFile(const std::wstring& path, const ChunkSink& sink) {
  Handle h(CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!h.valid() || GetFileType(h.get()) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return false;
  thread_local std::vector<char> buffer(std::size_t{1} << 18);
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr))
      return false;
    if (n == 0) return true;
    sink(std::string_view(buffer.data(), n));
  }
}

bool WalkFolder(const std::wstring& folder, std::string& prefix, bool grantOwner,
                std::uint64_t& unknownIds, const std::function<void(const TreeEntry&)>& visit) {
  WIN32_FIND_DATAW d;
  HANDLE find = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &d,
                                 FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  std::vector<std::wstring> folders;
  bool complete = true;
  do {
    if (IsDotName(d.cFileName)) continue;
    std::wstring full = folder + L"\\" + d.cFileName;
    TreeEntry entry;
    entry.path = prefix + Narrow(d.cFileName);
    entry.utcTime = UnixSeconds(d.ftLastWriteTime);
    entry.localTime = LocalSeconds(d.ftLastWriteTime);
    if (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      // Never entered, whatever it leads to.
      entry.kind = TreeEntry::Kind::Link;
    } else if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      entry.kind = TreeEntry::Kind::Folder;
      if (grantOwner) GrantOwner(full, d.dwFileAttributes);
      folders.emplace_back(d.cFileName);
    } else {
      entry.kind = TreeEntry::Kind::File;
      entry.size = static_cast<std::uint64_t>(d.nFileSizeHigh) << 32 | d.nFileSizeLow;
      entry.readContents = [&full](const ChunkSink& sink) { return ReadWholeFile(full, sink); };
    }
    // The listing has no file ids; a file that cannot be asked gets one of
    // its own, so it is never taken for another's link.
    Handle h(CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (h.valid() && GetFileInformationByHandle(h.get(), &info))
      entry.id = FileId{info.dwVolumeSerialNumber,
                        static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
    else
      entry.id = FileId{~std::uint64_t{0}, ++unknownIds};
    visit(entry);
  } while (FindNextFileW(find, &d));
  if (GetLastError() != ERROR_NO_MORE_FILES) complete = false;
  FindClose(find);
  const std::size_t length = prefix.size();
  for (const std::wstring& name : folders) {
    prefix.append(Narrow(name)).push_back('/');
    complete = WalkFolder(folder + L"\\" + name, prefix, grantOwner, unknownIds, visit) && complete;
    prefix.resize(length);
  }
  return complete;
}

}  // namespace

bool SetFolderTime(const PString& root, std::string_view relative, std::int64_t utcSeconds) {
  std::string path = root.str();
  if (!relative.empty()) path += "/" + std::string(relative);
  Handle h(CreateFileW(SysPath(path, true).c_str(), FILE_WRITE_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                       nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!h.valid() || !GetFileInformationByHandle(h.get(), &info) ||
      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return false;
  const std::uint64_t ticks =
      static_cast<std::uint64_t>(utcSeconds * 10000000LL + 116444736000000000LL);
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return SetFileTime(h.get(), nullptr, nullptr, &ft) != 0;
}

std::int64_t LocalToUtc(std::int64_t localSeconds) {
  const std::uint64_t ticks =
      static_cast<std::uint64_t>(localSeconds * 10000000LL + 116444736000000000LL);
  FILETIME asLocal, utc;
  asLocal.dwLowDateTime = static_cast<DWORD>(ticks);
  asLocal.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  SYSTEMTIME local, system;
  if (!FileTimeToSystemTime(&asLocal, &local) ||
      !TzSpecificLocalTimeToSystemTime(nullptr, &local, &system) ||
      !SystemTimeToFileTime(&system, &utc))
    return localSeconds;
  return UnixSeconds(utc);
}

bool WalkTree(const PString& root, bool grantOwner,
              const std::function<void(const TreeEntry&)>& visit) {
  // In the long form from the start, as the names below may make any path
  // longer than the classic limit.
  std::wstring folder = SysPath(root.view(), true);
  while (folder.size() > 1 && IsSlash(folder.back()) && folder[folder.size() - 2] != L':')
    folder.pop_back();
  DWORD attr = GetFileAttributesW(folder.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY) ||
      (attr & FILE_ATTRIBUTE_REPARSE_POINT))
    return false;
  if (grantOwner) GrantOwner(folder, attr);
  std::string prefix;
  std::uint64_t unknownIds = 0;
  return WalkFolder(folder, prefix, grantOwner, unknownIds, visit);
}

// ---- Files -------------------------------------------------------------------------

int File::Open(const PString& path, OpenMode mode) {
  // A caller that wanted to know how its last file ended closed it itself.
  (void)Close();
  known_ = false;
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  switch (mode) {
    case OpenMode::Read:
      break;
    case OpenMode::ReadEntry:
    // The search data already told the attributes: nothing is spared here.
    case OpenMode::ReadListedFile:
      flags |= FILE_FLAG_OPEN_REPARSE_POINT;
      break;
    case OpenMode::ReadWrite:
      access |= GENERIC_WRITE;
      break;
    case OpenMode::Create:
      access |= GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    case OpenMode::CreateNew:
      access |= GENERIC_WRITE;
      disposition = CREATE_NEW;
      break;
    case OpenMode::Append:
      // Append data only: every write lands at the end.
      access = FILE_APPEND_DATA | SYNCHRONIZE;
      disposition = OPEN_ALWAYS;
      break;
  }
  std::wstring w = SysPath(path.view());
  if (mode == OpenMode::Append) {
    DWORD a = GetFileAttributesW(w.c_str());
    if (a != INVALID_FILE_ATTRIBUTES &&
        (a & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
      return kErrAccessDenied;
  }
  if (mode == OpenMode::Create) {
    // Nothing but a plain writable file is emptied (the system would also
    // empty a hidden one only when asked with its attributes).
    DWORD a = GetFileAttributesW(w.c_str());
    if (a != INVALID_FILE_ATTRIBUTES) {
      if (a & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        return kErrAccessDenied;
      disposition = TRUNCATE_EXISTING;
    }
  }
  // Other programs may read, write, rename and delete the file while it is
  // open, as on POSIX.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE h = CreateFileW(w.c_str(), access, share, nullptr, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  BY_HANDLE_FILE_INFORMATION info;
  // A link opened as itself is refused, as is anything but a file.
  bool isFile = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  if (isFile && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    isFile = !IsNameSurrogate(h);
    if (isFile && (flags & FILE_FLAG_OPEN_REPARSE_POINT)) {
      // A deduplicated file or a cloud placeholder is a file whose data a
      // filter gives; opened as itself it reads as its reparse data. Opened
      // again through the filter, and taken only when that is still this
      // very file (it may have been swapped for a link since).
      HANDLE data = CreateFileW(w.c_str(), access, share, nullptr, disposition,
                                flags & ~static_cast<DWORD>(FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
      BY_HANDLE_FILE_INFORMATION again;
      isFile = data != INVALID_HANDLE_VALUE && GetFileInformationByHandle(data, &again) &&
               again.dwVolumeSerialNumber == info.dwVolumeSerialNumber &&
               again.nFileIndexHigh == info.nFileIndexHigh &&
               again.nFileIndexLow == info.nFileIndexLow &&
               !(again.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
      CloseHandle(h);
      h = data;
      if (isFile) info = again;
    }
  }
  if (!isFile) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return kErrAccessDenied;
  }
  known_ =
      mode == OpenMode::Read || mode == OpenMode::ReadEntry || mode == OpenMode::ReadListedFile;
  size_ = static_cast<std::int64_t>(static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 |
                                    info.nFileSizeLow);
  time_ = FromFiletime(info.ftLastWriteTime);
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return kErrOther;
  }
  fd_ = fd;
  return kOk;
}

std::int64_t File::Read(void* buf, std::size_t count) {
  if (fd_ < 0) return -1;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  auto* p = static_cast<char*>(buf);
  std::size_t done = 0;
  while (done < count) {
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(h, p + done, want, &got, nullptr))
      return done ? static_cast<std::int64_t>(done) : -1;
    if (got == 0) break;
    done += got;
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t File::Write(const void* buf, std::size_t count) {
  if (fd_ < 0) return -1;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  const auto* p = static_cast<const char*>(buf);
  std::size_t done = 0;
  while (done < count) {
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
    DWORD put = 0;
    if (!WriteFile(h, p + done, want, &put, nullptr))
      return done ? static_cast<std::int64_t>(done) : -1;
    if (put == 0) break;
    done += put;
  }
  return static_cast<std::int64_t>(done);
}

int File::Seek(std::int64_t pos) {
  if (fd_ < 0 || pos < 0) return kErrOther;
  LARGE_INTEGER to;
  to.QuadPart = pos;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  return SetFilePointerEx(h, to, nullptr, FILE_BEGIN) ? kOk : LastError();
}

std::int64_t File::Position() const {
  if (fd_ < 0) return -1;
  LARGE_INTEGER zero, at;
  zero.QuadPart = 0;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  if (!SetFilePointerEx(h, zero, &at, FILE_CURRENT)) return -1;
  return at.QuadPart;
}

std::int64_t File::Size() const {
  if (fd_ < 0) return -1;
  if (known_) return size_;
  LARGE_INTEGER size;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  return GetFileSizeEx(h, &size) ? size.QuadPart : -1;
}

int File::GetTime(FileTime& time) const {
  if (fd_ < 0) return kErrOther;
  if (known_) {
    time = time_;
    return kOk;
  }
  FILETIME written;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  if (!GetFileTime(h, nullptr, nullptr, &written)) return LastError();
  time = FromFiletime(written);
  return kOk;
}

int File::SetTime(const FileTime& time) {
  if (fd_ < 0) return kErrOther;
  FILETIME written = ToFiletime(time);
  known_ = false;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  return SetFileTime(h, nullptr, nullptr, &written) ? kOk : LastError();
}

int File::Sync() {
  if (fd_ < 0) return kErrOther;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  return FlushFileBuffers(h) ? kOk : LastError();
}

bool File::GetId(FileId& id) const {
  if (fd_ < 0) return false;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return false;
  id.device = info.dwVolumeSerialNumber;
  id.inode = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return true;
}

int File::TakeAccess(const FileAccess& like) {
  // A new file inherits the folder's permissions, as the source did.
  return fd_ >= 0 && like.valid ? kOk : kErrOther;
}

int File::Close() {
  if (fd_ < 0) return kOk;
  int r = _close(fd_);
  fd_ = -1;
  return r == 0 ? kOk : kErrOther;
}

// ---- Locks ---------------------------------------------------------------------

namespace {

// Windows locks are mandatory for the bytes they cover, so the lock is on
// one byte far past any end of file: the archiver can still read the file.
void LockPlace(OVERLAPPED& place) {
  std::memset(&place, 0, sizeof place);
  place.Offset = 0xFFFFFFFE;
  place.OffsetHigh = 0x7FFFFFFF;
}

}  // namespace

FileLock::Result FileLock::Lock(const PString& path, bool wait) {
  Release();
  std::wstring name = SysPath(path.view());
  // A lock belongs to its handle, so two threads of this program that open
  // the file each hold their own.
  for (int attempt = 0; attempt < 100; ++attempt) {
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      DWORD e = GetLastError();
      return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? Result::Missing
                                                                    : Result::Failed;
    }
    // Waited for in short rounds rather than in one blocking call, which
    // Ctrl-C would not end: each round looks at whether the run was told
    // to end.
    for (;;) {
      OVERLAPPED place;
      LockPlace(place);
      if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place))
        break;
      DWORD e = GetLastError();
      const bool busy = e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING;
      if (busy && wait && InterruptSignal() == 0) {
        Delay(kLockRoundMs);
        continue;
      }
      CloseHandle(h);
      if (busy && wait) return Result::Interrupted;
      return busy ? Result::Busy : Result::Failed;
    }
    // The holder before may have renamed a new file over the name or erased
    // it; then this lock guards a file no one will look for again.
    BY_HANDLE_FILE_INFORMATION held;
    FileId named;
    if (!GetFileInformationByHandle(h, &held)) {
      CloseHandle(h);
      return Result::Failed;
    }
    if (!GetFileId(path, false, named)) {
      CloseHandle(h);
      return Result::Missing;
    }
    if (named.device == held.dwVolumeSerialNumber &&
        named.inode ==
            (static_cast<std::uint64_t>(held.nFileIndexHigh) << 32 | held.nFileIndexLow)) {
      int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY);
      if (fd < 0) {
        CloseHandle(h);
        return Result::Failed;
      }
      fd_ = fd;
      return Result::Locked;
    }
    CloseHandle(h);
  }
  return Result::Failed;
}

void FileLock::Release() {
  if (fd_ < 0) return;
  // Closing the handle drops the lock.
  _close(fd_);
  fd_ = -1;
}

// ---- Names -----------------------------------------------------------------------

int RenameNoReplace(const PString& from, const PString& to) {
  // Without MOVEFILE_REPLACE_EXISTING the system refuses an existing name in
  // the same step as the rename.
  return MoveFileExW(SysPath(from.view()).c_str(), SysPath(to.view()).c_str(),
                     MOVEFILE_WRITE_THROUGH)
             ? kOk
             : LastError();
}

int EraseFile(const PString& path) {
  std::wstring w = SysPath(path.view());
  DWORD a = GetFileAttributesW(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return LastError();
  if (IsLinkAttr(a)) {
    // A link to a folder is removed as a folder, never entered.
    BOOL ok = (a & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(w.c_str()) : DeleteFileW(w.c_str());
    return ok ? kOk : LastError();
  }
  if (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return kErrAccessDenied;
  return DeleteFileW(w.c_str()) ? kOk : LastError();
}

int EraseUnpackedFile(const PString& path) {
  std::wstring w = SysPath(path.view());
  DWORD a = GetFileAttributesW(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return LastError();
  if (IsLinkAttr(a) || !(a & FILE_ATTRIBUTE_READONLY)) return EraseFile(path);
  if (a & FILE_ATTRIBUTE_DIRECTORY) return kErrAccessDenied;
  // The entry's own attribute (it is no link, so nothing is followed).
  if (!SetFileAttributesW(w.c_str(), a & ~FILE_ATTRIBUTE_READONLY)) return LastError();
  if (DeleteFileW(w.c_str())) return kOk;
  int rc = LastError();
  (void)SetFileAttributesW(w.c_str(), a);
  return rc;
}

namespace {

// Windows does not rename over a file that is open, even by handles that
// let others delete it (a FileLock's, this program's or another's): such a
// file can only be renamed itself. So the old file steps aside under a
// free name, the new one takes the name, and the old one is erased (gone
// once its last handle closes). Should the new one not move, the old one
// comes back.
int ReplaceOpenFile(const PString& from, const PString& to) {
  // In the long form, so the longer name beside it is no trouble.
  const std::wstring src = SysPath(from.view(), true);
  const std::wstring dst = SysPath(to.view(), true);
  std::wstring aside;
  for (unsigned attempt = 0;; ++attempt) {
    wchar_t tail[40];
    swprintf(tail, 40, L".%08lx%04x.old", GetCurrentProcessId(), attempt);
    aside = dst + tail;
    if (MoveFileExW(dst.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH)) break;
    DWORD e = GetLastError();
    if ((e != ERROR_ALREADY_EXISTS && e != ERROR_FILE_EXISTS) || attempt == 0xFFFF)
      return FromSystemError(e);
  }
  if (!MoveFileExW(src.c_str(), dst.c_str(), MOVEFILE_WRITE_THROUGH)) {
    DWORD e = GetLastError();
    MoveFileExW(aside.c_str(), dst.c_str(), MOVEFILE_WRITE_THROUGH);
    return FromSystemError(e);
  }
  DeleteFileW(aside.c_str());
  return kOk;
}

}  // namespace

int RenameFile(const PString& from, const PString& to) {
  std::wstring src = SysPath(from.view());
  std::wstring dst = SysPath(to.view());
  if (GetFileAttributesW(src.c_str()) == INVALID_FILE_ATTRIBUTES) return LastError();
  DWORD a = GetFileAttributesW(dst.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY) &&
      (a & FILE_ATTRIBUTE_READONLY))
    return kErrAccessDenied;
  // No copy across volumes: the caller copies and checks itself.
  if (MoveFileExW(src.c_str(), dst.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return kOk;
  DWORD e = GetLastError();
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY) ||
      (e != ERROR_ACCESS_DENIED && e != ERROR_SHARING_VIOLATION))
    return FromSystemError(e);
  return ReplaceOpenFile(from, to);
}

int MakeFolder(const PString& path) {
  return CreateDirectoryW(SysPath(path.view()).c_str(), nullptr) ? kOk : FolderError();
}

int MakePrivateFolder(const PString& path) {
  // The folder inherits the permissions of the archive's own folder.
  return MakeFolder(path);
}

int SyncFolder(const PString&) {
  // Renames are written through (MOVEFILE_WRITE_THROUGH); folders have no
  // flush of their own.
  return kOk;
}

int RemoveFolder(const PString& path) {
  return RemoveDirectoryW(SysPath(path.view()).c_str()) ? kOk : FolderError();
}

namespace {

// Empties the folder w (a system path); true when nothing stayed. A link
// (a symbolic link or a junction) is removed itself, never entered.
bool EmptyFolder(const std::wstring& w, bool recurse) {
  // Every name is read first: removing entries while the system walks the
  // folder may make it skip some.
  struct Item {
    std::wstring name;
    DWORD attr;
  };
  std::vector<Item> items;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW((w + L"\\*").c_str(), FindExInfoBasic, &data,
                                 FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") items.push_back({name, data.dwFileAttributes});
  } while (FindNextFileW(find, &data));
  FindClose(find);

  bool empty = true;
  for (const Item& item : items) {
    const std::wstring child = w + L"\\" + item.name;
    if (item.attr & FILE_ATTRIBUTE_READONLY)
      SetFileAttributesW(child.c_str(), item.attr & ~FILE_ATTRIBUTE_READONLY);
    const bool folder = (item.attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (IsLinkAttr(item.attr)) {
      if (!(folder ? RemoveDirectoryW(child.c_str()) : DeleteFileW(child.c_str()))) empty = false;
    } else if (!folder) {
      if (!DeleteFileW(child.c_str())) empty = false;
    } else if (!recurse || !EmptyFolder(child, recurse) || !RemoveDirectoryW(child.c_str())) {
      empty = false;
    }
  }
  return empty;
}

}  // namespace

bool RemoveFolderTree(const PString& path, bool recurse, bool keepFolder) {
  if (path.empty()) return false;
  std::wstring w = SysPath(path.view());
  // The long form of the path, so that no depth inside limits it.
  if (!w.starts_with(L"\\\\?\\")) {
    DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (n == 0) return false;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
    full.resize(n);
    w = full.starts_with(L"\\\\") ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
  }
  while (w.size() > 7 && w.back() == L'\\') w.pop_back();
  DWORD a = GetFileAttributesW(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  if (IsLinkAttr(a)) {
    if (keepFolder) return false;
    return (a & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(w.c_str()) != 0
                                          : DeleteFileW(w.c_str()) != 0;
  }
  if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return false;
  if (a & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(w.c_str(), a & ~FILE_ATTRIBUTE_READONLY);
  const bool empty = EmptyFolder(w, recurse);
  if (keepFolder) return empty;
  return empty && RemoveDirectoryW(w.c_str()) != 0;
}

bool IsLink(const PString& path) {
  return IsLinkAttr(GetFileAttributesW(SysPath(path.view()).c_str()));
}

bool IsRegularFile(const PString& path) {
  DWORD attr = GetFileAttributesW(SysPath(path.view()).c_str());
  return attr != INVALID_FILE_ATTRIBUTES &&
         (attr &
          (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool RealPath(const PString& path, PString& out) {
  Handle h(OpenForQuery(path, true));
  if (!h.valid()) return false;
  DWORD n = GetFinalPathNameByHandleW(h.get(), nullptr, 0, FILE_NAME_NORMALIZED);
  if (n == 0) return false;
  std::wstring w(n, L'\0');
  n = GetFinalPathNameByHandleW(h.get(), w.data(), n, FILE_NAME_NORMALIZED);
  if (n == 0) return false;
  w.resize(n);
  std::string text = FromSysPath(w);
  if (text.size() > PString::kMax) return false;
  out = PString(text);
  return true;
}

// ---- Folders ---------------------------------------------------------------------

PString GetCurrentFolder() {
  return FitOrEmpty(CurrentFolderText());
}

int ChangeFolder(const PString& path) {
  return SetCurrentDirectoryW(SysPath(path.view()).c_str()) ? kOk : FolderError();
}

PString ExpandPath(const PString& path) {
  std::wstring w = Widen(path.view());
  for (wchar_t& c : w)
    if (c == L'/') c = L'\\';
  if (w.empty()) w = L".";
  bool trailing = IsSlash(w.back());
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return PString();
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  if (n == 0) return PString();
  full.resize(n);
  std::string out = FromSysPath(full);
  if (trailing && !out.empty() && out.back() != '\\') out += '\\';
  return FitOrEmpty(out);
}

// ---- Environment and processes ---------------------------------------------------------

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

// ---- Date and time ------------------------------------------------------------------

DateTime Now() {
  if (PinnedClock()) return *PinnedClock();
  SYSTEMTIME st;
  GetLocalTime(&st);
  DateTime dt;
  dt.year = st.wYear;
  dt.month = st.wMonth;
  dt.day = st.wDay;
  dt.dayOfWeek = st.wDayOfWeek;
  dt.hour = st.wHour;
  dt.minute = st.wMinute;
  dt.second = st.wSecond > 59 ? 59 : st.wSecond;
  dt.hundredths = static_cast<std::uint16_t>(st.wMilliseconds / 10);
  return dt;
}

void Delay(unsigned milliseconds) {
  // In short steps, so Ctrl-C ends the wait.
  while (milliseconds > 0 && gInterrupt.load() == 0) {
    unsigned step = milliseconds < 50 ? milliseconds : 50;
    Sleep(step);
    milliseconds -= step;
  }
}

// ---- Command line and console ----------------------------------------------------------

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

void InstallInterruptHandlers() {
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int InterruptSignal() {
  return gInterrupt.load();
}

void NoteConsoleFailure(bool) {
  // No signal stands for a reader that went away here: the run ends with 1.
  gConsoleFailed.store(1);
}

bool ConsoleFailed() {
  return gConsoleFailed.load() != 0;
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

// ---- Code pages ---------------------------------------------------------

namespace {

// Through UTF-16, the whole text or nothing: a byte that is no character
// of the source, or a character the target lacks, fails it.
bool ToWide(UINT codePage, std::string_view in, std::wstring& out) {
  out.clear();
  if (in.empty()) return true;
  if (in.size() > INT_MAX / 2) return false;
  const int inSize = static_cast<int>(in.size());
  int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(), inSize, nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<std::size_t>(n));
  return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(), inSize, out.data(), n) == n;
}

bool FromWide(UINT codePage, std::wstring_view in, std::string& out) {
  out.clear();
  if (in.empty()) return true;
  if (in.size() > INT_MAX / 4) return false;
  const int inSize = static_cast<int>(in.size());
  // Best-fit letters and the default character would put another name in
  // place of the one meant.
  const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* usedDefaultPtr = codePage == CP_UTF8 ? nullptr : &usedDefault;
  int n =
      WideCharToMultiByte(codePage, flags, in.data(), inSize, nullptr, 0, nullptr, usedDefaultPtr);
  if (n <= 0 || usedDefault) return false;
  out.resize(static_cast<std::size_t>(n));
  return WideCharToMultiByte(codePage, flags, in.data(), inSize, out.data(), n, nullptr,
                             usedDefaultPtr) == n &&
         !usedDefault;
}

bool ConvertCodePage(UINT from, UINT to, std::string_view in, std::string& out) {
  std::wstring wide;
  return ToWide(from, in, wide) && FromWide(to, wide, out);
}

}  // namespace

bool FromCodePage(int codePage, std::string_view bytes, std::string& utf8) {
  return ConvertCodePage(static_cast<UINT>(codePage), CP_UTF8, bytes, utf8);
}

bool ToCodePage(int codePage, std::string_view utf8, std::string& bytes) {
  return ConvertCodePage(CP_UTF8, static_cast<UINT>(codePage), utf8, bytes);
}

}  // namespace tulm::platform
