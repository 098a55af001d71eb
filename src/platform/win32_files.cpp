// Files in the Windows build: attributes and ids, the File object, and
// erasing and renaming by name.

#include "platform/win32_api.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cwchar>
#include <string>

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
using detail::LastError;
using detail::SysPath;
using detail::SystemError;
using detail::ToFiletime;

// Whether an open reparse point stands for another name (a symbolic link, a
// junction) rather than for data of its own; true when that cannot be told.
bool IsNameSurrogate(HANDLE h) {
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return true;
  return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         IsReparseTagNameSurrogate(tag.ReparseTag);
}

// Opens a file or folder only to ask about it.
HANDLE OpenForQuery(const PString& path, bool followLinks) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return CreateFileW(SysPath(path.view()).c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     flags, nullptr);
}

}  // namespace

// ---- Attributes --------------------------------------------------------------

Result<std::uint8_t> GetAttributes(const PString& path) {
  DWORD a = GetFileAttributesW(SysPath(path.view()).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return LastError();
  return AttrByte(a, false);
}

Status SetAttributes(const PString& path, std::uint8_t attr) {
  std::wstring w = SysPath(path.view());
  DWORD a = GetFileAttributesW(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return LastError();
  // Only the read-only state changes, as on every build; hidden and system
  // stay what they were.
  DWORD wanted = (attr & kAttrReadOnly) ? (a | FILE_ATTRIBUTE_READONLY)
                                        : (a & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  if (wanted == a) return Ok();
  wanted &= FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
  return SetFileAttributesW(w.c_str(), wanted) ? Ok() : LastError();
}

Result<FileAccess> GetFileAccess(const PString& path) {
  if (GetFileAttributesW(SysPath(path.view()).c_str()) == INVALID_FILE_ATTRIBUTES)
    return LastError();
  return FileAccess{true, 0, 0, 0};
}

SavedAttributes SaveAttributes(const PString& path) {
  DWORD a = GetFileAttributesW(SysPath(path.view()).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return SavedAttributes{};
  return SavedAttributes{true, static_cast<std::uint32_t>(a)};
}

Status RestoreAttributes(const PString& path, const SavedAttributes& saved) {
  if (!saved.valid) return Error{ErrorKind::Other, "no attributes were saved"};
  DWORD wanted =
      saved.bits & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
  return SetFileAttributesW(SysPath(path.view()).c_str(), wanted) ? Ok() : LastError();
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

// ---- Files -------------------------------------------------------------------------

Status File::Open(const PString& path, OpenMode mode) {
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
      return SystemError(ERROR_ACCESS_DENIED);
  }
  if (mode == OpenMode::ReadWrite) {
    // Refused here too, as not every implementation of the system refuses
    // a read-only file opened for writing; a link is followed, as to read.
    DWORD a = GetFileAttributesW(w.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && !IsLinkAttr(a) && (a & FILE_ATTRIBUTE_READONLY))
      return SystemError(ERROR_ACCESS_DENIED);
  }
  if (mode == OpenMode::Create) {
    // Nothing but a plain writable file is emptied (the system would also
    // empty a hidden one only when asked with its attributes).
    DWORD a = GetFileAttributesW(w.c_str());
    if (a != INVALID_FILE_ATTRIBUTES) {
      if (a & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        return SystemError(ERROR_ACCESS_DENIED);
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
    return SystemError(ERROR_ACCESS_DENIED);
  }
  known_ =
      mode == OpenMode::Read || mode == OpenMode::ReadEntry || mode == OpenMode::ReadListedFile;
  size_ = static_cast<std::int64_t>(static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 |
                                    info.nFileSizeLow);
  time_ = FromFiletime(info.ftLastWriteTime);
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return SystemError(ERROR_TOO_MANY_OPEN_FILES);
  }
  fd_ = fd;
  return Ok();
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

Status File::Seek(std::int64_t pos) {
  if (fd_ < 0) return SystemError(ERROR_INVALID_HANDLE);
  if (pos < 0) return SystemError(ERROR_NEGATIVE_SEEK);
  LARGE_INTEGER to;
  to.QuadPart = pos;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  return SetFilePointerEx(h, to, nullptr, FILE_BEGIN) ? Ok() : LastError();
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

Result<FileTime> File::GetTime() const {
  if (fd_ < 0) return SystemError(ERROR_INVALID_HANDLE);
  if (known_) return time_;
  FILETIME written;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  if (!GetFileTime(h, nullptr, nullptr, &written)) return LastError();
  return FromFiletime(written);
}

Status File::SetTime(const FileTime& time) {
  if (fd_ < 0) return SystemError(ERROR_INVALID_HANDLE);
  FILETIME written = ToFiletime(time);
  known_ = false;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  return SetFileTime(h, nullptr, nullptr, &written) ? Ok() : LastError();
}

Status File::Sync() {
  if (fd_ < 0) return SystemError(ERROR_INVALID_HANDLE);
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  return FlushFileBuffers(h) ? Ok() : LastError();
}

Result<FileId> File::GetId() const {
  if (fd_ < 0) return SystemError(ERROR_INVALID_HANDLE);
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd_));
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return LastError();
  return FileId{info.dwVolumeSerialNumber,
                static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

Status File::TakeAccess(const FileAccess& like) {
  // A new file inherits the folder's permissions, as the source did.
  if (fd_ < 0) return SystemError(ERROR_INVALID_HANDLE);
  if (!like.valid) return Error{ErrorKind::Other, "no access to take"};
  return Ok();
}

Status File::Close() {
  if (fd_ < 0) return Ok();
  // _close closes the handle with CloseHandle, which leaves why it failed.
  int r = _close(fd_);
  fd_ = -1;
  return r == 0 ? Ok() : LastError();
}

// ---- Names -----------------------------------------------------------------------

Status RenameNoReplace(const PString& from, const PString& to) {
  // Without MOVEFILE_REPLACE_EXISTING the system refuses an existing name in
  // the same step as the rename.
  return MoveFileExW(SysPath(from.view()).c_str(), SysPath(to.view()).c_str(),
                     MOVEFILE_WRITE_THROUGH)
             ? Ok()
             : LastError();
}

Status EraseFile(const PString& path) {
  std::wstring w = SysPath(path.view());
  DWORD a = GetFileAttributesW(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return LastError();
  if (IsLinkAttr(a)) {
    // A link to a folder is removed as a folder, never entered.
    BOOL ok = (a & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(w.c_str()) : DeleteFileW(w.c_str());
    return ok ? Ok() : LastError();
  }
  if (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))
    return SystemError(ERROR_ACCESS_DENIED);
  return DeleteFileW(w.c_str()) ? Ok() : LastError();
}

Status EraseUnpackedFile(const PString& path) {
  std::wstring w = SysPath(path.view());
  DWORD a = GetFileAttributesW(w.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return LastError();
  if (IsLinkAttr(a) || !(a & FILE_ATTRIBUTE_READONLY)) return EraseFile(path);
  if (a & FILE_ATTRIBUTE_DIRECTORY) return SystemError(ERROR_ACCESS_DENIED);
  // The entry's own attribute (it is no link, so nothing is followed).
  if (!SetFileAttributesW(w.c_str(), a & ~FILE_ATTRIBUTE_READONLY)) return LastError();
  if (DeleteFileW(w.c_str())) return Ok();
  Error error = LastError();
  (void)SetFileAttributesW(w.c_str(), a);
  return error;
}

namespace {

// Windows does not rename over a file that is open, even by handles that
// let others delete it (a FileLock's, this program's or another's): such a
// file can only be renamed itself. So the old file steps aside under a
// free name, the new one takes the name, and the old one is erased (gone
// once its last handle closes). Should the new one not move, the old one
// comes back.
Status ReplaceOpenFile(const PString& from, const PString& to) {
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
      return SystemError(e);
  }
  if (!MoveFileExW(src.c_str(), dst.c_str(), MOVEFILE_WRITE_THROUGH)) {
    DWORD e = GetLastError();
    MoveFileExW(aside.c_str(), dst.c_str(), MOVEFILE_WRITE_THROUGH);
    return SystemError(e);
  }
  DeleteFileW(aside.c_str());
  return Ok();
}

}  // namespace

Status RenameFile(const PString& from, const PString& to) {
  std::wstring src = SysPath(from.view());
  std::wstring dst = SysPath(to.view());
  if (GetFileAttributesW(src.c_str()) == INVALID_FILE_ATTRIBUTES) return LastError();
  DWORD a = GetFileAttributesW(dst.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY) &&
      (a & FILE_ATTRIBUTE_READONLY))
    return SystemError(ERROR_ACCESS_DENIED);
  // No copy across volumes: the caller copies and checks itself.
  if (MoveFileExW(src.c_str(), dst.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return Ok();
  DWORD e = GetLastError();
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY) ||
      (e != ERROR_ACCESS_DENIED && e != ERROR_SHARING_VIOLATION))
    return SystemError(e);
  return ReplaceOpenFile(from, to);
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

}  // namespace tulm::platform
