// Folders in the Windows build: the search of one folder, the walk of a
// tree, making and removing folders, and the current folder.

#include "platform/win32_api.h"

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_common.h"
#include "platform/win32_errors.h"
#include "platform/win32_file_info.h"
#include "platform/win32_text.h"

namespace tulm::platform {

namespace {

using detail::AttrByte;
using detail::FromFiletime;
using detail::FromSysPath;
using detail::Handle;
using detail::IsLinkAttr;
using detail::IsSlash;
using detail::LastError;
using detail::Narrow;
using detail::SysPath;
using detail::SystemError;
using detail::SystemErrorText;
using detail::UnixSeconds;
using detail::Widen;

}  // namespace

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

// The folder listing of Windows carries every detail, so a search for types
// only costs nothing less and gives the same entries.
Status DirSearch::Start(const PString& pathPattern, std::uint8_t attrMask, bool, DirEntry& entry) {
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
    const DWORD e = GetLastError();
    // An empty root reports no file rather than an error.
    if (e == ERROR_FILE_NOT_FOUND) return Error{ErrorKind::NoMoreEntries, SystemErrorText(e)};
    return SystemError(e);
  }
  state->pending = true;
  state_ = std::move(state);
  return Next(entry);
}

Status DirSearch::Next(DirEntry& entry) {
  if (!state_ || state_->find == INVALID_HANDLE_VALUE) return SystemError(ERROR_NO_MORE_FILES);
  for (;;) {
    if (!state_->pending && !FindNextFileW(state_->find, &state_->data)) {
      DWORD e = GetLastError();
      Close();
      return SystemError(e);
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
    return Ok();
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

// ---- Making and removing folders -------------------------------------------------

Status MakeFolder(const PString& path) {
  return CreateDirectoryW(SysPath(path.view()).c_str(), nullptr) ? Ok() : LastError();
}

Status MakePrivateFolder(const PString& path) {
  // The folder inherits the permissions of the archive's own folder.
  return MakeFolder(path);
}

Status SyncFolder(const PString&) {
  // Renames are written through (MOVEFILE_WRITE_THROUGH); folders have no
  // flush of their own.
  return Ok();
}

Status RemoveFolder(const PString& path) {
  return RemoveDirectoryW(SysPath(path.view()).c_str()) ? Ok() : LastError();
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

// ---- The current folder ------------------------------------------------------------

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

Status ChangeFolder(const PString& path) {
  return SetCurrentDirectoryW(SysPath(path.view()).c_str()) ? Ok() : LastError();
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

}  // namespace tulm::platform
