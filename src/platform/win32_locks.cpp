// Locks in the Windows build (LockFileEx on one byte past any end).

#include "platform/win32_api.h"

#include <fcntl.h>
#include <io.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/win32_text.h"

namespace tulm::platform {

namespace {

using detail::SysPath;

}  // namespace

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

}  // namespace tulm::platform
