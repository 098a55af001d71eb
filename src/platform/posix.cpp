// The POSIX build of the platform layer.

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_common.h"
#include "platform/posix_children.h"
#include "types/run_error.h"

#if defined(__SANITIZE_ADDRESS__)
#define TULM_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TULM_UNDER_ASAN 1
#endif
#endif

namespace tulm::platform {

namespace {

// The system's error numbers in the codes the callers know. A missing
// folder on the way reads as "path not found", as on the systems the
// program comes from.
int FromErrno(int e) {
  switch (e) {
    case 0:
      return kOk;
    case ENOENT:
      return kErrFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return kErrPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY:
      return kErrAccessDenied;
    case EEXIST:
    case ELOOP:
      return kErrExists;
    case EXDEV:
      return kErrNotSameDevice;
    default:
      return kErrOther;
  }
}

int LastError() {
  return FromErrno(errno);
}

// A folder operation that misses the folder reports "path not found".
int FolderError() {
  int code = LastError();
  return code == kErrFileNotFound ? kErrPathNotFound : code;
}

bool OwnerWritable(mode_t mode) {
  return (mode & S_IWUSR) != 0;
}

bool IsDotName(std::string_view name) {
  return name == "." || name == "..";
}

// The name's last component, trailing separators ignored.
std::string_view LastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool IsHiddenName(std::string_view name) {
  return !name.empty() && name.front() == '.' && !IsDotName(name);
}

std::uint8_t AttributesOf(const struct stat& st, std::string_view name) {
  std::uint8_t attr = 0;
  if (S_ISDIR(st.st_mode))
    attr |= kAttrFolder;
  else
    attr |= kAttrArchive;
  // A link's own mode is always 0777: never read-only.
  if (!S_ISLNK(st.st_mode) && !OwnerWritable(st.st_mode)) attr |= kAttrReadOnly;
  if (IsHiddenName(name)) attr |= kAttrHidden;
  return attr;
}

// A FIFO, socket or device node: opening one may block or act on a device.
bool IsSpecial(mode_t mode) {
  return S_ISFIFO(mode) || S_ISSOCK(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}

FileTime TimeOf(const struct stat& st) {
  return FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                  static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

// Set in a handler, read by every thread: lock-free, so safe in both.
std::atomic<int> gInterrupt{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> gConsoleFailed{0};

// The signals that end a run; each one is caught and the run cleaned up.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// The running commands are in process groups of their own, out of reach
// of the terminal's Ctrl-C: the signal is passed on to them, and a second
// one kills them before the program ends.
void OnInterrupt(int sig) {
  if (gInterrupt.load() != 0) {
    detail::KillChildGroups();
    _exit(128 + sig);
  }
  // The thread it interrupts may be about to look at errno.
  const int savedErrno = errno;
  gInterrupt.store(sig);
  detail::ForwardToChildGroups(sig);
  errno = savedErrno;
}

// Set once, before the handlers are installed. The report only writes and
// ends: the fault may have come from damaged memory, and stdio's buffers
// and lock may be what is damaged (or held).
FaultReport gFaultReport = nullptr;

void OnArithmeticFault(int) {
  gFaultReport(tulm::kRunErrorDivisionByZero);
}
#ifndef TULM_UNDER_ASAN
void OnMemoryFault(int) {
  gFaultReport(tulm::kRunErrorAccessViolation);
}
#endif

// A whole path as PString, or "" when it does not fit: a cut path would
// name another file.
PString FitOrEmpty(const std::string& s) {
  return s.size() <= PString::kMax ? PString(s) : PString();
}

std::string CurrentFolderText() {
  std::vector<char> buf(1024);
  for (;;) {
    if (getcwd(buf.data(), buf.size())) return std::string(buf.data());
    if (errno != ERANGE) return std::string();
    buf.resize(buf.size() * 2);
  }
}

// The GNU strerror_r returns its text; the XSI one fills buf and returns 0.
[[maybe_unused]] const char* ErrorMessage(const char* text, const char*) {
  return text;
}
[[maybe_unused]] const char* ErrorMessage(int rc, const char* buf) {
  return rc == 0 ? buf : "";
}

}  // namespace

// ---- Errors ----------------------------------------------------------------

std::string LastErrorText() {
  const int e = errno;
  if (e == 0) return std::string();
  char buf[256] = "";
  return WithoutMessageEnd(ErrorMessage(strerror_r(e, buf, sizeof buf), buf));
}

// ---- Traits ----------------------------------------------------------------

char PathSeparator() {
  return '/';
}
bool DrivesInPaths() {
  return false;
}
bool CaseSensitiveNames() {
  return true;
}

bool FilesHaveModes() {
  return true;
}

std::string UpperName(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = static_cast<char>(FoldAsciiCase(static_cast<unsigned char>(c)));
  return out;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAsciiCase(static_cast<unsigned char>(a[i])) !=
        FoldAsciiCase(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string QuoteArgument(std::string_view word) {
  static constexpr std::string_view kSafe =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_./:%+,=@-";
  if (word.empty()) return "''";
  if (word.find_first_not_of(kSafe) == std::string_view::npos) return std::string(word);
  std::string out = "'";
  for (char c : word) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

// ---- Attributes --------------------------------------------------------------

int GetAttributes(const PString& path, std::uint8_t& attr) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return LastError();
  attr = AttributesOf(st, LastComponent(path.view()));
  return kOk;
}

int SetAttributes(const PString& path, std::uint8_t attr) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return LastError();
  mode_t mode = st.st_mode & 07777;
  // A writable folder is one whose owner can also list and enter it, or
  // nothing in it could be changed.
  mode_t writable = S_ISDIR(st.st_mode) ? S_IRWXU : S_IWUSR;
  mode_t wanted = (attr & kAttrReadOnly) ? (mode & ~static_cast<mode_t>(0222)) : (mode | writable);
  if (wanted == mode) return kOk;
  return chmod(path.c_str(), wanted) == 0 ? kOk : LastError();
}

SavedAttributes SaveAttributes(const PString& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return SavedAttributes{};
  return SavedAttributes{true, static_cast<std::uint32_t>(st.st_mode & 07777)};
}

int RestoreAttributes(const PString& path, const SavedAttributes& saved) {
  if (!saved.valid) return kErrOther;
  return chmod(path.c_str(), static_cast<mode_t>(saved.bits & 07777)) == 0 ? kOk : LastError();
}

bool GetFileAccess(const PString& path, FileAccess& access) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  access = FileAccess{true, static_cast<std::uint32_t>(st.st_mode & 07777),
                      static_cast<std::uint32_t>(st.st_uid), static_cast<std::uint32_t>(st.st_gid)};
  return true;
}

FileTime CurrentFileTime() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return FileTime{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::int64_t>(ts.tv_nsec)};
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

int DirSearch::First(const PString& pathPattern, std::uint8_t attrMask, DirEntry& entry) {
  return Start(pathPattern, attrMask, false, entry);
}

int DirSearch::FirstTypesOnly(const PString& pathPattern, std::uint8_t attrMask, DirEntry& entry) {
  return Start(pathPattern, attrMask, true, entry);
}

int DirSearch::Start(const PString& pathPattern, std::uint8_t attrMask, bool typesOnly,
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
  if (!state->dir) return FolderError();
  state_ = std::move(state);
  return Next(entry);
}

int DirSearch::Next(DirEntry& entry) {
  if (!state_ || !state_->dir) return kErrNoMoreFiles;
  for (;;) {
    errno = 0;
    struct dirent* d = readdir(state_->dir);
    if (!d) {
      int e = errno;
      Close();
      return e == 0 ? kErrNoMoreFiles : FromErrno(e);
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
      return kOk;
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
    return kOk;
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

std::int64_t LocalToUtc(std::int64_t localSeconds) {
  // The local clock's fields, as if it were UTC, given to mktime.
  const time_t asUtc = static_cast<time_t>(localSeconds);
  struct tm fields;
  if (!gmtime_r(&asUtc, &fields)) return localSeconds;
  fields.tm_isdst = -1;
  const time_t utc = mktime(&fields);
  return utc == static_cast<time_t>(-1) ? localSeconds : static_cast<std::int64_t>(utc);
}

// ---- Files -------------------------------------------------------------------------

int File::Open(const PString& path, OpenMode mode) {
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
    if (r == 0 && !S_ISREG(st.st_mode)) return kErrAccessDenied;
  }
  if (mode == OpenMode::ReadWrite || mode == OpenMode::Create || mode == OpenMode::Append) {
    // A read-only file is not opened for writing, also for root, whom the
    // system would let through; nor is anything but a regular file emptied.
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || !OwnerWritable(st.st_mode)))
      return kErrAccessDenied;
  }
  int fd;
  do {
    fd = open(path.c_str(), flags, mode == OpenMode::CreateNew ? 0600 : 0666);
  } while (fd < 0 && errno == EINTR);
  // A link met by O_NOFOLLOW is refused as the look before the open would.
  if (fd < 0) {
    const bool entry = mode == OpenMode::ReadEntry || mode == OpenMode::ReadListedFile;
    return entry && errno == ELOOP ? kErrAccessDenied : LastError();
  }
  if (regularOnly) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      return kErrAccessDenied;
    }
    // O_NONBLOCK stays: it changes nothing for a regular file.
    known_ = reading;
    size_ = static_cast<std::int64_t>(st.st_size);
    time_ = TimeOf(st);
  }
  fd_ = fd;
  return kOk;
}

std::int64_t File::Read(void* buf, std::size_t count) {
  if (fd_ < 0) return -1;
  auto* p = static_cast<char*>(buf);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = read(fd_, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done ? static_cast<std::int64_t>(done) : -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t File::Write(const void* buf, std::size_t count) {
  if (fd_ < 0) return -1;
  const auto* p = static_cast<const char*>(buf);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = write(fd_, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done ? static_cast<std::int64_t>(done) : -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

int File::Seek(std::int64_t pos) {
  if (fd_ < 0 || pos < 0) return kErrOther;
  return lseek(fd_, static_cast<off_t>(pos), SEEK_SET) < 0 ? LastError() : kOk;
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

int File::GetTime(FileTime& time) const {
  struct stat st;
  if (fd_ < 0) return kErrOther;
  if (known_) {
    time = time_;
    return kOk;
  }
  if (fstat(fd_, &st) != 0) return LastError();
  time = TimeOf(st);
  return kOk;
}

int File::SetTime(const FileTime& time) {
  if (fd_ < 0) return kErrOther;
  struct timespec ts[2];
  ts[0].tv_sec = 0;
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1].tv_sec = static_cast<time_t>(time.sec);
  ts[1].tv_nsec = static_cast<long>(time.nsec);
  known_ = false;
  return futimens(fd_, ts) == 0 ? kOk : LastError();
}

int File::Sync() {
  if (fd_ < 0) return kErrOther;
  return fsync(fd_) == 0 ? kOk : LastError();
}

bool File::GetId(FileId& id) const {
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return false;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

int File::TakeAccess(const FileAccess& like) {
  struct stat st;
  if (fd_ < 0 || !like.valid || fstat(fd_, &st) != 0) return kErrOther;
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
  return (st.st_mode & 077 & ~allowed) == 0 ? kOk : kErrAccessDenied;
}

int File::Close() {
  if (fd_ < 0) return kOk;
  int r = close(fd_);
  fd_ = -1;
  // After EINTR the descriptor is gone on Linux; only real errors count.
  return (r != 0 && errno != EINTR) ? LastError() : kOk;
}

// ---- Advisory locks ------------------------------------------------------------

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

// ---- Names -----------------------------------------------------------------------

int EraseFile(const PString& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return LastError();
  if (S_ISDIR(st.st_mode)) return kErrAccessDenied;
  if (!S_ISLNK(st.st_mode) && !OwnerWritable(st.st_mode)) return kErrAccessDenied;
  return unlink(path.c_str()) == 0 ? kOk : LastError();
}

int EraseUnpackedFile(const PString& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return LastError();
  if (S_ISDIR(st.st_mode)) return kErrAccessDenied;
  // The folder's write bit is what lets a name go.
  return unlink(path.c_str()) == 0 ? kOk : LastError();
}

int RenameFile(const PString& from, const PString& to) {
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) return LastError();
  if (lstat(to.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !OwnerWritable(st.st_mode))
    return kErrAccessDenied;
  return rename(from.c_str(), to.c_str()) == 0 ? kOk : LastError();
}

int RenameNoReplace(const PString& from, const PString& to) {
  // A hard link is made only where no name stands, atomically even on NFS.
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return kOk;
  }
  if (errno == EEXIST) return kErrExists;
  if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK)
    return LastError();
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) return kErrExists;
  return rename(from.c_str(), to.c_str()) == 0 ? kOk : LastError();
}

int MakeFolder(const PString& path) {
  return mkdir(path.c_str(), 0777) == 0 ? kOk : FolderError();
}

int MakePrivateFolder(const PString& path) {
  if (mkdir(path.c_str(), 0700) != 0) return FolderError();
  return kOk;
}

int SyncFolder(const PString& folder) {
  std::string name = folder.empty() ? std::string(".") : folder.str();
  int fd = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FolderError();
  int rc = fsync(fd);
  int e = errno;
  close(fd);
  if (rc == 0) return kOk;
  // Kept for LastErrorText.
  errno = e;
  // No flush for folders on this file system: nothing more can be done.
  if (e == EINVAL || e == ENOTSUP || e == EOPNOTSUPP || e == EBADF || e == EROFS) return kOk;
  return FromErrno(e);
}

int RemoveFolder(const PString& path) {
  return rmdir(path.c_str()) == 0 ? kOk : FolderError();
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

// ---- Folders ---------------------------------------------------------------------

PString GetCurrentFolder() {
  return FitOrEmpty(CurrentFolderText());
}

int ChangeFolder(const PString& path) {
  return chdir(path.c_str()) == 0 ? kOk : FolderError();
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

// ---- Environment and processes ---------------------------------------------------------

std::string GetEnv(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

bool PrivilegedUser() {
  return geteuid() == 0;
}

// ---- Date and time ------------------------------------------------------------------

DateTime Now() {
  if (PinnedClock()) return *PinnedClock();
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  localtime_r(&ts.tv_sec, &tm);
  DateTime dt;
  dt.year = static_cast<std::uint16_t>(tm.tm_year + 1900);
  dt.month = static_cast<std::uint16_t>(tm.tm_mon + 1);
  dt.day = static_cast<std::uint16_t>(tm.tm_mday);
  dt.dayOfWeek = static_cast<std::uint16_t>(tm.tm_wday);
  dt.hour = static_cast<std::uint16_t>(tm.tm_hour);
  dt.minute = static_cast<std::uint16_t>(tm.tm_min);
  // A leap second still reads as 59, as the systems the program comes from
  // never show 60.
  dt.second = static_cast<std::uint16_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
  dt.hundredths = static_cast<std::uint16_t>(ts.tv_nsec / 10000000);
  return dt;
}

void Delay(unsigned milliseconds) {
  struct timespec left;
  left.tv_sec = static_cast<time_t>(milliseconds / 1000);
  left.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (nanosleep(&left, &left) != 0) {
    if (errno != EINTR || gInterrupt.load() != 0) return;
  }
}

// ---- Command line and console ----------------------------------------------------------

std::uint32_t ProcessId() {
  return static_cast<std::uint32_t>(getpid());
}

void SetCommandLine(int argc, char** argv) {
  std::vector<std::string>& args = CommandLineArguments();
  args.clear();
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  if (args.empty()) args.emplace_back();
  // Argument 0 becomes the executable's real path, so files beside it are
  // found even when it was started through a link.
  char* real = realpath("/proc/self/exe", nullptr);
  if (!real && !args[0].empty()) real = realpath(args[0].c_str(), nullptr);
  if (real) {
    args[0] = real;
    std::free(real);
  }
}

// ---- Console ---------------------------------------------------------------------------

void NoteConsoleFailure(bool readerGone) {
  // Nobody reading any more is the same end as the SIGPIPE the program
  // ignores.
  int none = 0;
  if (readerGone) gInterrupt.compare_exchange_strong(none, SIGPIPE);
  gConsoleFailed.store(1);
}

bool OutputIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

int TerminalColumns() {
  struct winsize size {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

bool ErrorIsOutput() {
  struct stat out {};
  struct stat err {};
  if (fstat(STDOUT_FILENO, &out) != 0 || fstat(STDERR_FILENO, &err) != 0) return false;
  return out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

void WriteRaw(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void ExitNow(int code) {
  _exit(code);
}

// ---- Interruption -------------------------------------------------------------------

void InstallInterruptHandlers() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  // Each handler runs with the others held off, so two signals at once
  // still count as first and second.
  for (int sig : kEndingSignals) sigaddset(&sa.sa_mask, sig);
  // No SA_RESTART: a sleep or a blocking call under way returns at the
  // signal, and the loop around it looks at the recorded signal at once (a
  // wait for a child polls in short rounds, so it looks at it either way).
  sa.sa_flags = 0;
  for (int sig : kEndingSignals) sigaction(sig, &sa, nullptr);
  // A reader that went away ("tulm '*.*' | head") shows as a failed write,
  // after which the run is cleaned up like after any other signal.
  std::signal(SIGPIPE, SIG_IGN);
}

int InterruptSignal() {
  return gInterrupt.load();
}

bool ConsoleFailed() {
  return gConsoleFailed.load() != 0;
}

void EndBySignal(int sig) {
  FlushConsole();
  // SIGQUIT's default action would leave a core file in the user's folder.
  struct rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  std::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

void InstallFaultHandlers(FaultReport report) {
  gFaultReport = report;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sigemptyset(&sa.sa_mask);
  // One shot: a fault inside the report itself ends the program the
  // ordinary way instead of looping.
  sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sa.sa_handler = OnArithmeticFault;
  sigaction(SIGFPE, &sa, nullptr);
#ifndef TULM_UNDER_ASAN
  // Under AddressSanitizer its own report of a bad access is worth more,
  // and it keeps its own signal stack.
  // An own stack, so a fault from a stack overflow can still be reported.
  static std::vector<char> altStack(1 << 16);
  stack_t ss;
  std::memset(&ss, 0, sizeof ss);
  ss.ss_sp = altStack.data();
  ss.ss_size = altStack.size();
  sigaltstack(&ss, nullptr);
  sa.sa_handler = OnMemoryFault;
  sigaction(SIGSEGV, &sa, nullptr);
  sigaction(SIGBUS, &sa, nullptr);
#endif
}

void OpenMissingStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one, as the lower ones are open.
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) close(opened);
  }
}

// ---- Code pages ---------------------------------------------------------

namespace {

// One conversion through iconv, the whole text or nothing: a byte that is
// no character of the source, or a character the target lacks, fails it.
bool Convert(const char* to, const char* from, std::string_view in, std::string& out) {
  out.clear();
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string buffer(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char* dst = buffer.data();
  std::size_t dstLeft = buffer.size();
  bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1) &&
            iconv(cd, nullptr, nullptr, &dst, &dstLeft) != static_cast<std::size_t>(-1) &&
            srcLeft == 0;
  iconv_close(cd);
  if (ok) out.assign(buffer.data(), static_cast<std::size_t>(dst - buffer.data()));
  return ok;
}

std::string IconvName(int codePage) {
  return "CP" + std::to_string(codePage);
}

}  // namespace

bool FromCodePage(int codePage, std::string_view bytes, std::string& utf8) {
  return Convert("UTF-8", IconvName(codePage).c_str(), bytes, utf8);
}

bool ToCodePage(int codePage, std::string_view utf8, std::string& bytes) {
  return Convert(IconvName(codePage).c_str(), "UTF-8", utf8, bytes);
}

}  // namespace tulm::platform
