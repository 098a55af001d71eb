// Folders in the POSIX build: the search of one folder, the walk of a
// tree, making, flushing and removing folders, and the current folder.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_common.h"
#include "platform/posix_errors.h"
#include "platform/posix_file_info.h"

namespace tulm::platform {

namespace {

using detail::AttributesOf;
using detail::ErrnoError;
using detail::IsDotName;
using detail::IsHiddenName;
using detail::IsSpecial;
using detail::LastError;
using detail::TimeOf;

// The end of a search; the system has no words of its own for it.
Error NoMoreEntries() {
  return Error{ErrorKind::NoMoreEntries, "No more files"};
}

}  // namespace

// ---- Directory search ----------------------------------------------------------

struct DirSearch::State {
  DIR* dir = nullptr;
  std::string folder;
  std::string pattern;
  std::uint8_t mask = 0;
  bool typesOnly = false;
  ~State() {
    if (dir) closedir(dir);
  }
};

DirSearch::DirSearch() = default;
DirSearch::~DirSearch() = default;
DirSearch::DirSearch(DirSearch&&) noexcept = default;
DirSearch& DirSearch::operator=(DirSearch&&) noexcept = default;

Status DirSearch::Start(const PString& pathPattern, std::uint8_t attrMask, bool typesOnly,
                        DirEntry& entry) {
  Close();
  longNames_.clear();
  auto state = std::make_unique<State>();
  std::string_view text = pathPattern.view();
  std::size_t slash = text.rfind('/');
  // Built in one go rather than assigned piecewise: GCC 12 at -O3 warns
  // falsely (-Wrestrict) about the piecewise form.
  std::string_view folder = slash == std::string_view::npos
                                ? std::string_view(".")
                                : text.substr(0, slash == 0 ? 1 : slash);
  std::string_view pattern = slash == std::string_view::npos ? text : text.substr(slash + 1);
  state->folder.assign(folder.data(), folder.size());
  state->pattern.assign(pattern.data(), pattern.size());
  state->mask = attrMask;
  state->typesOnly = typesOnly;
  state->dir = opendir(state->folder.c_str());
  if (!state->dir) return LastError();
  state_ = std::move(state);
  return Next(entry);
}

Status DirSearch::Next(DirEntry& entry) {
  if (!state_ || !state_->dir) return NoMoreEntries();
  for (;;) {
    errno = 0;
    struct dirent* d = readdir(state_->dir);
    if (!d) {
      int e = errno;
      Close();
      return e == 0 ? NoMoreEntries() : ErrnoError(e);
    }
    std::string_view name(d->d_name);
    if (!MatchPattern(state_->pattern, name)) continue;
    if (name.size() > PString::kMax) {
      if (d->d_type != DT_LNK) longNames_.push_back({std::string(name), d->d_type == DT_DIR});
      continue;
    }
    if (state_->typesOnly && d->d_type != DT_UNKNOWN) {
      std::uint8_t attr = d->d_type == DT_DIR ? kAttrFolder : kAttrArchive;
      if (IsHiddenName(name)) attr |= kAttrHidden;
      if ((attr & kAttrFolder) && !(state_->mask & kAttrFolder)) continue;
      if ((attr & kAttrHidden) && !(state_->mask & kAttrHidden)) continue;
      entry.name = PString(name);
      entry.attr = attr;
      entry.size = 0;
      entry.time = FileTime{};
      entry.isLink = d->d_type == DT_LNK;
      entry.isSpecial = d->d_type == DT_FIFO || d->d_type == DT_SOCK || d->d_type == DT_CHR ||
                        d->d_type == DT_BLK;
      entry.isRegular = d->d_type == DT_REG;
      entry.id = FileId{};
      return Ok();
    }
    std::string full = state_->folder;
    if (full.back() != '/') full += '/';
    full += name;
    struct stat st;
    if (lstat(full.c_str(), &st) != 0) continue;  // gone since the folder was read
    std::uint8_t attr = AttributesOf(st, name);
    if ((attr & kAttrFolder) && !(state_->mask & kAttrFolder)) continue;
    if ((attr & kAttrHidden) && !(state_->mask & kAttrHidden)) continue;
    entry.name = PString(name);
    entry.attr = attr;
    entry.size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
    entry.time = TimeOf(st);
    entry.isLink = S_ISLNK(st.st_mode);
    entry.isSpecial = IsSpecial(st.st_mode);
    entry.isRegular = S_ISREG(st.st_mode);
    entry.id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return Ok();
  }
}

void DirSearch::Close() {
  state_.reset();
}

// ---- Tree walk ---------------------------------------------------------------------

namespace {

// A folder's descriptor, closed on every way out.
struct FolderFd {
  int fd = -1;
  explicit FolderFd(int f) : fd(f) {}
  ~FolderFd() {
    if (fd >= 0) close(fd);
  }
  FolderFd(const FolderFd&) = delete;
  FolderFd& operator=(const FolderFd&) = delete;
};

int OpenFolderAt(int at, const char* name) {
  int fd;
  do {
    fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Gives the owner read, write and search on the folder name in at.
void GrantOwner(int at, const char* name, const struct stat& st) {
  if ((st.st_mode & S_IRWXU) != S_IRWXU) fchmodat(at, name, (st.st_mode & 07777) | S_IRWXU, 0);
}

// Gives the owner read on the regular file name in at, never through a link
// put in its place meanwhile; true when it did. Where the system cannot
// change a mode without following links, the file stays unreadable.
bool GrantOwnerRead(int at, const char* name, const struct stat& st) {
  return (st.st_mode & S_IRUSR) == 0 &&
         fchmodat(at, name, (st.st_mode & 07777) | S_IRUSR, AT_SYMLINK_NOFOLLOW) == 0;
}

// A listing of the folder open as fd, or null. fdopendir takes the
// descriptor over, so it gets a duplicate and fd stays the caller's for
// openat. The duplicate is made closed-on-exec at once (fdopendir sets the
// flag only later), as other threads may start commands meanwhile.
DIR* ListFolderFd(int fd) {
  int listFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (listFd < 0) return nullptr;
  DIR* dir = fdopendir(listFd);
  if (!dir) close(listFd);
  return dir;
}

// Reads the regular file name in the folder fd to the end, never following
// a link nor waiting on a FIFO put in its place.
bool ReadFileAt(int fd, const char* name, const ChunkSink& sink) {
  int file;
  do {
    file = openat(fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (file < 0 && errno == EINTR);
  if (file < 0) return false;
  struct stat st;
  bool ok = fstat(file, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    (void)posix_fadvise(file, 0, 0, POSIX_FADV_SEQUENTIAL);  // a hint only
    thread_local std::vector<char> buffer(std::size_t{1} << 18);
    for (;;) {
      const ssize_t n = read(file, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      sink(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
  }
  close(file);
  return ok;
}

bool WalkFolderFd(int fd, std::string& prefix, bool grantOwner,
                  const std::function<void(const TreeEntry&)>& visit) {
  DIR* dir = ListFolderFd(fd);
  if (!dir) return false;
  std::vector<std::string> folders;
  bool complete = true;
  for (;;) {
    errno = 0;
    struct dirent* d = readdir(dir);
    if (!d) {
      if (errno != 0) complete = false;
      break;
    }
    std::string_view name(d->d_name);
    if (IsDotName(name)) continue;
    struct stat st;
    if (fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      complete = false;
      continue;
    }
    TreeEntry entry;
    entry.path = prefix + std::string(name);
    entry.id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    entry.utcTime = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    struct tm local;
    const time_t when = st.st_mtim.tv_sec;
    entry.localTime = localtime_r(&when, &local) ? entry.utcTime + local.tm_gmtoff : entry.utcTime;
    entry.hasMode = true;
    entry.mode = static_cast<std::uint32_t>(st.st_mode & 0777);
    if (S_ISDIR(st.st_mode)) {
      entry.kind = TreeEntry::Kind::Folder;
      if (grantOwner) GrantOwner(fd, d->d_name, st);
      folders.emplace_back(name);
    } else if (S_ISLNK(st.st_mode)) {
      entry.kind = TreeEntry::Kind::Link;
    } else if (S_ISREG(st.st_mode)) {
      entry.kind = TreeEntry::Kind::File;
      entry.size = static_cast<std::uint64_t>(st.st_size);
      entry.grantedRead = grantOwner && GrantOwnerRead(fd, d->d_name, st);
      const char* fileName = d->d_name;
      entry.readContents = [fd, fileName](const ChunkSink& sink) {
        return ReadFileAt(fd, fileName, sink);
      };
    } else {
      entry.kind = TreeEntry::Kind::Special;
    }
    visit(entry);
  }
  closedir(dir);
  const std::size_t length = prefix.size();
  for (const std::string& name : folders) {
    FolderFd sub(OpenFolderAt(fd, name.c_str()));
    if (sub.fd < 0) {
      complete = false;
      continue;
    }
    prefix.append(name).push_back('/');
    complete = WalkFolderFd(sub.fd, prefix, grantOwner, visit) && complete;
    prefix.resize(length);
  }
  return complete;
}

}  // namespace

bool WalkTree(const PString& root, bool grantOwner,
              const std::function<void(const TreeEntry&)>& visit) {
  if (grantOwner) {
    struct stat st;
    if (lstat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      GrantOwner(AT_FDCWD, root.c_str(), st);
  }
  FolderFd fd(OpenFolderAt(AT_FDCWD, root.c_str()));
  if (fd.fd < 0) return false;
  std::string prefix;
  return WalkFolderFd(fd.fd, prefix, grantOwner, visit);
}

bool SetFolderTime(const PString& root, std::string_view relative, std::int64_t utcSeconds) {
  FolderFd fd(OpenFolderAt(AT_FDCWD, root.c_str()));
  while (fd.fd >= 0 && !relative.empty()) {
    const std::size_t slash = relative.find('/');
    const std::string part(relative.substr(0, slash));
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    if (part.empty()) continue;
    const int next = OpenFolderAt(fd.fd, part.c_str());
    close(fd.fd);
    fd.fd = next;
  }
  if (fd.fd < 0) return false;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(utcSeconds);
  times[1].tv_nsec = 0;
  return futimens(fd.fd, times) == 0;
}

// ---- Making and removing folders -------------------------------------------------

Status MakeFolder(const PString& path) {
  return mkdir(path.c_str(), 0777) == 0 ? Ok() : LastError();
}

Status MakePrivateFolder(const PString& path) {
  return mkdir(path.c_str(), 0700) == 0 ? Ok() : LastError();
}

Status SyncFolder(const PString& folder) {
  std::string name = folder.empty() ? std::string(".") : folder.str();
  int fd = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return LastError();
  int rc = fsync(fd);
  int e = errno;
  close(fd);
  if (rc == 0) return Ok();
  // No flush for folders on this file system: nothing more can be done.
  if (e == EINVAL || e == ENOTSUP || e == EOPNOTSUPP || e == EBADF || e == EROFS) return Ok();
  return ErrnoError(e);
}

Status RemoveFolder(const PString& path) {
  return rmdir(path.c_str()) == 0 ? Ok() : LastError();
}

namespace {

// Gives the folder open as fd to its owner in full, so what is in it can be
// listed and removed.
void MakeFolderUsable(int fd) {
  struct stat st;
  if (fstat(fd, &st) == 0 && (st.st_mode & S_IRWXU) != S_IRWXU)
    fchmod(fd, (st.st_mode & 07777) | S_IRWXU);
}

// Opens the folder name inside the folder at (AT_FDCWD: a path), never
// through a link. One that may not be read is made readable first, through
// its own descriptor where the system has one for that, so a link swapped
// in meanwhile is never changed.
int OpenFolderToRemove(int at, const char* name) {
  int fd = OpenFolderAt(at, name);
  if (fd >= 0 || errno != EACCES) return fd;
#ifdef O_PATH
  int pathFd = openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (pathFd < 0) return -1;
  struct stat st;
  std::string self = "/proc/self/fd/" + std::to_string(pathFd);
  if (fstat(pathFd, &st) == 0 && S_ISDIR(st.st_mode))
    chmod(self.c_str(), (st.st_mode & 07777) | S_IRWXU);
  close(pathFd);
#else
  struct stat st;
  if (fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
    GrantOwner(at, name, st);
#endif
  return OpenFolderAt(at, name);
}

// Empties the folder open as fd; true when nothing stayed.
bool EmptyFolderAt(int fd, bool recurse) {
  MakeFolderUsable(fd);
  // Every name is read first: removing entries while the system walks the
  // folder may make it skip some.
  std::vector<std::string> names;
  DIR* dir = ListFolderFd(fd);
  if (!dir) return false;
  while (struct dirent* d = readdir(dir)) {
    if (!IsDotName(d->d_name)) names.emplace_back(d->d_name);
  }
  closedir(dir);

  bool empty = true;
  for (const std::string& name : names) {
    struct stat st;
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone
    if (!S_ISDIR(st.st_mode)) {
      if (unlinkat(fd, name.c_str(), 0) != 0) empty = false;
      continue;
    }
    if (!recurse) {
      empty = false;
      continue;
    }
    FolderFd sub(OpenFolderToRemove(fd, name.c_str()));
    if (sub.fd < 0) {
      empty = false;
      continue;
    }
    bool subEmpty = EmptyFolderAt(sub.fd, recurse);
    if (!subEmpty || unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) empty = false;
  }
  return empty;
}

}  // namespace

bool RemoveFolderTree(const PString& path, bool recurse, bool keepFolder) {
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) return !keepFolder && unlink(path.c_str()) == 0;
  bool empty;
  {
    FolderFd fd(OpenFolderToRemove(AT_FDCWD, path.c_str()));
    if (fd.fd < 0) return false;
    empty = EmptyFolderAt(fd.fd, recurse);
  }
  if (keepFolder) return empty;
  return empty && rmdir(path.c_str()) == 0;
}

// ---- The current folder ------------------------------------------------------------

std::string CurrentFolderText() {
  std::vector<char> buf(1024);
  for (;;) {
    if (getcwd(buf.data(), buf.size())) return std::string(buf.data());
    if (errno != ERANGE) return std::string();
    buf.resize(buf.size() * 2);
  }
}

Status ChangeFolder(const PString& path) {
  return chdir(path.c_str()) == 0 ? Ok() : LastError();
}

PString ExpandPath(const PString& path) {
  std::string_view text = path.view();
  std::string base;
  if (text.empty() || text.front() != '/') {
    base = CurrentFolderText();
    if (base.empty()) return PString();
  }
  std::string whole = base + "/" + std::string(text);
  std::vector<std::string_view> parts;
  std::string_view rest = whole;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  if (out.empty() || (!text.empty() && text.back() == '/')) out += '/';
  return FitOrEmpty(out);
}

}  // namespace tulm::platform
