// Files in the POSIX build: attributes and ids, the File object, and
// erasing and renaming by name.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/platform_common.h"
#include "platform/posix_errors.h"
#include "platform/posix_file_info.h"

namespace tulm::platform {

namespace {

using detail::AttributesOf;
using detail::ErrnoError;
using detail::LastError;
using detail::OwnerWritable;
using detail::TimeOf;

// The name's last component, trailing separators ignored.
std::string_view LastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// ---- Attributes --------------------------------------------------------------

Result<std::uint8_t> GetAttributes(const PString& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return LastError();
  return AttributesOf(st, LastComponent(path.view()));
}

Status SetAttributes(const PString& path, std::uint8_t attr) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return LastError();
  mode_t mode = st.st_mode & 07777;
  // A writable folder is one whose owner can also list and enter it, or
  // nothing in it could be changed.
  mode_t writable = S_ISDIR(st.st_mode) ? S_IRWXU : S_IWUSR;
  mode_t wanted = (attr & kAttrReadOnly) ? (mode & ~static_cast<mode_t>(0222)) : (mode | writable);
  if (wanted == mode) return Ok();
  return chmod(path.c_str(), wanted) == 0 ? Ok() : LastError();
}

SavedAttributes SaveAttributes(const PString& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return SavedAttributes{};
  return SavedAttributes{true, static_cast<std::uint32_t>(st.st_mode & 07777)};
}

Status RestoreAttributes(const PString& path, const SavedAttributes& saved) {
  if (!saved.valid) return Error{ErrorKind::Other, "no attributes were saved"};
  return chmod(path.c_str(), static_cast<mode_t>(saved.bits & 07777)) == 0 ? Ok() : LastError();
}

Result<FileAccess> GetFileAccess(const PString& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return LastError();
  return FileAccess{true, static_cast<std::uint32_t>(st.st_mode & 07777),
                    static_cast<std::uint32_t>(st.st_uid), static_cast<std::uint32_t>(st.st_gid)};
}

bool GetFileId(const PString& path, bool followLinks, FileId& id) {
  struct stat st;
  int r = followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
  if (r != 0) return false;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

bool GetFileVersion(const PString& path, FileVersion& version) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  version.id.device = static_cast<std::uint64_t>(st.st_dev);
  version.id.inode = static_cast<std::uint64_t>(st.st_ino);
  version.size = static_cast<std::uint64_t>(st.st_size);
  version.time.sec = st.st_mtim.tv_sec;
  version.time.nsec = st.st_mtim.tv_nsec;
  return true;
}

// ---- Files -------------------------------------------------------------------------

Status File::Open(const PString& path, OpenMode mode) {
  // A caller that wanted to know how its last file ended closed it itself.
  (void)Close();
  known_ = false;
  int flags = O_CLOEXEC | O_NOCTTY;
  bool regularOnly = true;
  switch (mode) {
    case OpenMode::Read:
      // Non-blocking for the open only, so a FIFO or a device that takes
      // the place of the file after the check below cannot hang the
      // program; such files are refused after the open too.
      flags |= O_RDONLY | O_NONBLOCK;
      break;
    case OpenMode::ReadEntry:
    case OpenMode::ReadListedFile:
      flags |= O_RDONLY | O_NONBLOCK | O_NOFOLLOW;
      break;
    case OpenMode::ReadWrite:
      flags |= O_RDWR | O_NONBLOCK;
      break;
    case OpenMode::Create:
      flags |= O_RDWR | O_CREAT | O_TRUNC | O_NONBLOCK;
      break;
    case OpenMode::CreateNew:
      flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
      regularOnly = false;
      break;
    case OpenMode::Append:
      flags |= O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK;
      break;
  }
  // Only a regular file is ever opened for reading: opening a device node
  // can act on the device. An entry the caller's folder listing has just
  // shown as a regular file is opened without this look, as a walk does
  // for every file it reads. Something swapped in for it since the listing
  // is still never followed (a link), never waited on (a FIFO), never read
  // and closed again at once (by the check after the open); what remains
  // is the open and close themselves, which a few device drivers act on.
  const bool reading =
      mode == OpenMode::Read || mode == OpenMode::ReadEntry || mode == OpenMode::ReadListedFile;
  if (mode == OpenMode::Read || mode == OpenMode::ReadEntry) {
    struct stat st;
    int r = mode == OpenMode::Read ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
    if (r == 0 && !S_ISREG(st.st_mode)) return ErrnoError(EACCES);
  }
  if (mode == OpenMode::ReadWrite || mode == OpenMode::Create || mode == OpenMode::Append) {
    // A read-only file is not opened for writing, also for root, whom the
    // system would let through; nor is anything but a regular file emptied.
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || !OwnerWritable(st.st_mode)))
      return ErrnoError(EACCES);
  }
  int fd;
  do {
    fd = open(path.c_str(), flags, mode == OpenMode::CreateNew ? 0600 : 0666);
  } while (fd < 0 && errno == EINTR);
  // A link met by O_NOFOLLOW is refused as the look before the open would.
  if (fd < 0) {
    const bool entry = mode == OpenMode::ReadEntry || mode == OpenMode::ReadListedFile;
    return ErrnoError(entry && errno == ELOOP ? EACCES : errno);
  }
  if (regularOnly) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      return ErrnoError(EACCES);
    }
    // O_NONBLOCK stays: it changes nothing for a regular file.
    known_ = reading;
    size_ = static_cast<std::int64_t>(st.st_size);
    time_ = TimeOf(st);
  }
  fd_ = fd;
  return Ok();
}

namespace {

// Moves count bytes with read or write, taking what the system gives in
// pieces: how many moved, or -1 when the first piece failed.
template <typename Bytes, typename Move>
std::int64_t MoveAll(int fd, Bytes* p, std::size_t count, Move move) {
  if (fd < 0) return -1;
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = move(fd, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done ? static_cast<std::int64_t>(done) : -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

}  // namespace

std::int64_t File::Read(void* buf, std::size_t count) {
  return MoveAll(fd_, static_cast<char*>(buf), count, ::read);
}

std::int64_t File::Write(const void* buf, std::size_t count) {
  return MoveAll(fd_, static_cast<const char*>(buf), count, ::write);
}

Status File::Seek(std::int64_t pos) {
  if (fd_ < 0) return ErrnoError(EBADF);
  if (pos < 0) return ErrnoError(EINVAL);
  return lseek(fd_, static_cast<off_t>(pos), SEEK_SET) < 0 ? Status(LastError()) : Ok();
}

std::int64_t File::Position() const {
  if (fd_ < 0) return -1;
  return static_cast<std::int64_t>(lseek(fd_, 0, SEEK_CUR));
}

std::int64_t File::Size() const {
  if (fd_ >= 0 && known_) return size_;
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

Result<FileTime> File::GetTime() const {
  struct stat st;
  if (fd_ < 0) return ErrnoError(EBADF);
  if (known_) return time_;
  if (fstat(fd_, &st) != 0) return LastError();
  return TimeOf(st);
}

Status File::SetTime(const FileTime& time) {
  if (fd_ < 0) return ErrnoError(EBADF);
  struct timespec ts[2];
  ts[0].tv_sec = 0;
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1].tv_sec = static_cast<time_t>(time.sec);
  ts[1].tv_nsec = static_cast<long>(time.nsec);
  known_ = false;
  return futimens(fd_, ts) == 0 ? Ok() : LastError();
}

Status File::Sync() {
  if (fd_ < 0) return ErrnoError(EBADF);
  return fsync(fd_) == 0 ? Ok() : LastError();
}

Result<FileId> File::GetId() const {
  struct stat st;
  if (fd_ < 0) return ErrnoError(EBADF);
  if (fstat(fd_, &st) != 0) return LastError();
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

Status File::TakeAccess(const FileAccess& like) {
  struct stat st;
  if (fd_ < 0) return ErrnoError(EBADF);
  if (!like.valid) return Error{ErrorKind::Other, "no access to take"};
  if (fstat(fd_, &st) != 0) return LastError();
  const auto owner = static_cast<uid_t>(like.owner);
  const auto group = static_cast<gid_t>(like.group);
  // Only root may give a file away; a member of the group may still give
  // it the group. Refusals change nothing: the mode below decides.
  if ((st.st_uid != owner || st.st_gid != group) && fchown(fd_, owner, group) != 0 &&
      st.st_gid != group)
    (void)fchown(fd_, static_cast<uid_t>(-1), group);
  if (fstat(fd_, &st) != 0) return LastError();
  // The group bits would open the file to another group than the source's.
  mode_t allowed = static_cast<mode_t>(like.mode) & 0777;
  if (st.st_gid != group) allowed &= ~static_cast<mode_t>(070);
  if ((st.st_mode & 07777) != allowed) (void)fchmod(fd_, allowed);
  if (fstat(fd_, &st) != 0) return LastError();
  // Only what others and the group get counts: the owner is the source's,
  // or this program's user, who read the source anyway.
  return (st.st_mode & 077 & ~allowed) == 0 ? Ok() : ErrnoError(EPERM);
}

Status File::Close() {
  if (fd_ < 0) return Ok();
  int r = close(fd_);
  fd_ = -1;
  // After EINTR the descriptor is gone on Linux; only real errors count.
  return (r != 0 && errno != EINTR) ? Status(LastError()) : Ok();
}

// ---- Names -----------------------------------------------------------------------

Status EraseFile(const PString& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return LastError();
  if (S_ISDIR(st.st_mode)) return ErrnoError(EISDIR);
  if (!S_ISLNK(st.st_mode) && !OwnerWritable(st.st_mode)) return ErrnoError(EACCES);
  return unlink(path.c_str()) == 0 ? Ok() : LastError();
}

Status EraseUnpackedFile(const PString& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return LastError();
  if (S_ISDIR(st.st_mode)) return ErrnoError(EISDIR);
  // The folder's write bit is what lets a name go.
  return unlink(path.c_str()) == 0 ? Ok() : LastError();
}

Status RenameFile(const PString& from, const PString& to) {
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) return LastError();
  if (lstat(to.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !OwnerWritable(st.st_mode))
    return ErrnoError(EACCES);
  return rename(from.c_str(), to.c_str()) == 0 ? Ok() : LastError();
}

Status RenameNoReplace(const PString& from, const PString& to) {
  // A hard link is made only where no name stands, atomically even on NFS.
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return Ok();
  }
  if (errno == EEXIST) return LastError();
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK)
    return LastError();
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) return ErrnoError(EEXIST);
  return rename(from.c_str(), to.c_str()) == 0 ? Ok() : LastError();
}

bool IsLink(const PString& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool IsRegularFile(const PString& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool RealPath(const PString& path, PString& out) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return false;
  std::string text(resolved);
  std::free(resolved);
  if (text.size() > PString::kMax) return false;
  out = PString(text);
  return true;
}

}  // namespace tulm::platform
