// Advisory locks in the POSIX build (flock).

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/platform.h"

namespace tulm::platform {

FileLock::Result FileLock::Lock(const PString& path, bool wait) {
  Release();
  std::string name = path.str();
  // flock belongs to the open file, so two threads of this program that
  // open the file each hold their own, and a child never inherits it.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Opened for writing where allowed: a file system that maps these
    // locks onto record locks (NFS) needs it for an exclusive one.
    int fd = open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == ETXTBSY))
      fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? Result::Missing : Result::Failed;
    // Waited for in short rounds rather than in one blocking call, which a
    // signal arriving just before it would not end: each round looks at
    // whether the run was told to end.
    int rc;
    for (;;) {
      rc = flock(fd, LOCK_EX | LOCK_NB);
      if (rc == 0) break;
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK || !wait) break;
      if (InterruptSignal() != 0) {
        close(fd);
        return Result::Interrupted;
      }
      Delay(kLockRoundMs);
    }
    if (rc != 0) {
      int e = errno;
      close(fd);
      return e == EWOULDBLOCK ? Result::Busy : Result::Failed;
    }
    // The holder before may have renamed a new file over the name or erased
    // it; then this lock guards a file no one will look for again.
    struct stat held, named;
    if (fstat(fd, &held) != 0) {
      close(fd);
      return Result::Failed;
    }
    if (lstat(name.c_str(), &named) != 0) {
      close(fd);
      return Result::Missing;
    }
    if (held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      fd_ = fd;
      return Result::Locked;
    }
    close(fd);
  }
  return Result::Failed;
}

void FileLock::Release() {
  if (fd_ < 0) return;
  // Closing the last descriptor of the open file drops the lock.
  close(fd_);
  fd_ = -1;
}

}  // namespace tulm::platform
