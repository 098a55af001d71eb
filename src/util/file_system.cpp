#include "util/file_system.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "util/strings.h"

namespace tulm {

namespace pf = platform;

namespace {

constexpr std::size_t kCopyBuffer = 65535;

// A refusal of this program's own, with the words a user reads after the path.
Error Refused(ErrorKind kind, const char* why) {
  return Error{kind, why};
}

// folder + separator + name, or false when that would not fit: a cut path
// names another file.
bool Join(const PString& folder, const PString& name, PString& out) {
  PString base = folder.empty() ? PString() : WithBackslash(folder);
  if (base.size() + name.size() > PString::kMax) return false;
  out = base + name;
  return true;
}

// An entry itself, links not followed: regular file, folder, link, or gone.
enum class Kind { Missing, File, Folder, Link };

Kind KindOf(const PString& path) {
  if (pf::IsLink(path)) return Kind::Link;
  Result<std::uint8_t> attr = pf::GetAttributes(path);
  if (!attr.ok()) return Kind::Missing;
  return (attr.value() & pf::kAttrFolder) ? Kind::Folder : Kind::File;
}

bool IsReadOnlyFile(const PString& path) {
  if (KindOf(path) != Kind::File) return false;
  Result<std::uint8_t> attr = pf::GetAttributes(path);
  return attr.ok() && (attr.value() & pf::kAttrReadOnly);
}

// Both names lead to one entry. The source is followed when asked (a link
// to the destination is the destination), the destination never is (a link
// there is replaced, never written through).
bool SameEntry(const PString& source, const PString& dest, bool followSource) {
  pf::FileId idA, idB;
  return pf::GetFileId(source, followSource, idA) && pf::GetFileId(dest, false, idB) && idA == idB;
}

// The texts name one file as the file system compares names. Only a reason
// to do nothing: through links two equal texts may still be two files.
bool SameName(const PString& source, const PString& dest) {
  PString a = pf::ExpandPath(source), b = pf::ExpandPath(dest);
  return !a.empty() && FileNameKey(a) == FileNameKey(b);
}

// A file of our own beside dest: created new, so nothing that stands there
// (a link above all) is ever opened.
Status CreateTempBeside(const PString& dest, pf::File& file, PString& name) {
  // Shared by the threads that copy added files at once.
  static std::atomic<std::uint32_t> counter{0};
  PString folder = FolderOf(dest);
  pf::DateTime now = pf::Now();
  std::uint32_t seed =
      (static_cast<std::uint32_t>(now.minute) * 60u + now.second) * 100u + now.hundredths;
  for (int attempt = 0;; ++attempt) {
    std::uint32_t v = (seed * 2654435761u) ^ (counter.fetch_add(1) * 40503u);
    PString stem = ".";
    for (int shift = 28; shift >= 0; shift -= 4) stem += DigitAlphabet[(v >> shift) & 0xF];
    stem += ".tmp";
    if (!Join(folder, stem, name)) return Refused(ErrorKind::TooLong, "path too long");
    Status made = file.Open(name, pf::OpenMode::CreateNew);
    if (made.ok() || made.kind() != ErrorKind::Exists || attempt == 999) return made;
  }
}

// Copies all of from (from its current position) to to; true when every
// byte read was written and the end was reached.
bool CopyBytes(pf::File& from, pf::File& to, std::vector<char>& buffer) {
  for (;;) {
    std::int64_t got = from.Read(buffer.data(), buffer.size());
    if (got < 0) return false;
    if (got == 0) return true;
    if (to.Write(buffer.data(), static_cast<std::size_t>(got)) != got) return false;
  }
}

// A half-written copy goes; should it not, it stays as a stray file under
// its temporary name, and dest is untouched either way.
void DiscardTemp(pf::File& file, const PString& name) {
  (void)file.Close();
  (void)pf::SetAttributes(name, 0);
  (void)pf::EraseFile(name);
}

// The copy behind CopyOneFile and the cross-device move: the bytes go to a
// new file beside dest, which is renamed over dest only when it is
// complete. With durable set the data reaches the disk before the rename.
Status CopyInto(const PString& source, const PString& dest, bool append, bool durable) {
  Kind destKind = KindOf(dest);
  if (destKind == Kind::Folder) return Refused(ErrorKind::Exists, "a folder stands there");
  // A read-only destination is not replaced (the rename would refuse it
  // too; asking first saves the copy).
  if (IsReadOnlyFile(dest)) return Refused(ErrorKind::AccessDenied, "read-only file");

  pf::File in;
  if (Status opened = in.Open(source, pf::OpenMode::Read); !opened.ok()) return opened;
  pf::SavedAttributes mode = pf::SaveAttributes(source);
  if (!mode.valid) return Error{ErrorKind::Other, pf::LastErrorText()};
  Result<pf::FileTime> time = in.GetTime();
  if (!time.ok()) return time.error();
  std::int64_t sourceSize = in.Size();

  // The old bytes of an appended-to file come only from a real file there;
  // a link is replaced as if nothing stood there.
  pf::File old;
  if (append && destKind == Kind::File) {
    if (Status opened = old.Open(dest, pf::OpenMode::Read); !opened.ok()) return opened;
  }

  pf::File out;
  PString temp;
  if (Status made = CreateTempBeside(dest, out, temp); !made.ok()) return made;
  std::vector<char> buffer(kCopyBuffer);
  std::int64_t oldSize = old.IsOpen() ? old.Size() : 0;
  bool ok = (!old.IsOpen() || CopyBytes(old, out, buffer)) && CopyBytes(in, out, buffer);
  // Read from only, and closed before the rename: Windows replaces no file
  // that is still open.
  (void)old.Close();
  (void)in.Close();
  Status written = Ok();
  if (!ok || out.Size() != oldSize + sourceSize)
    written = Error{ErrorKind::Unwritable, pf::LastErrorText()};
  if (written.ok()) written = out.SetTime(time.value());
  if (written.ok() && durable) written = out.Sync();
  if (written.ok()) written = out.Close();
  if (!written.ok()) {
    Error error{ErrorKind::Unwritable, written.error().message};
    DiscardTemp(out, temp);
    return error;
  }
  Status placed = pf::RestoreAttributes(temp, mode);
  if (placed.ok()) placed = pf::RenameFile(temp, dest);
  if (!placed.ok()) {
    DiscardTemp(out, temp);
    return placed;
  }
  return Ok();
}

}  // namespace

bool IsFile(const PString& path) {
  Result<std::uint8_t> attr = pf::GetAttributes(path);
  return attr.ok() && !(attr.value() & pf::kAttrFolder);
}

bool IsFolder(const PString& path) {
  // An empty path is the current folder, as it always was.
  Result<std::uint8_t> attr = pf::GetAttributes(path.empty() ? PString(".") : path);
  return attr.ok() && (attr.value() & pf::kAttrFolder);
}

Status MakeFolderPath(const PString& path) {
  PString full = pf::ExpandPath(path);
  if (full.empty()) return Refused(ErrorKind::TooLong, "path too long");
  // Only the folder part: the last component is a file name unless the
  // path ends with a separator.
  std::string_view folder = full.view();
  std::size_t last = folder.size();
  while (last > 0 && !IsPathSeparator(folder[last - 1])) --last;
  folder = folder.substr(0, last);
  for (std::size_t i = 1; i < folder.size(); ++i) {
    if (!IsPathSeparator(folder[i])) continue;
    PString current(folder.substr(0, i));
    if (IsFolder(current)) continue;
    // Someone else may have made it meanwhile.
    if (Status made = pf::MakeFolder(current); !made.ok() && !IsFolder(current)) return made;
  }
  return Ok();
}

bool ListedAs(const PString& path) {
  const PString name = NameOf(path);
  if (name.empty()) return false;
  // The search ignores case, so it meets every spelling; only the exact
  // one counts.
  pf::DirSearch search;
  pf::DirEntry entry;
  for (Status listed = search.First(path, pf::kAttrAny, entry); listed.ok();
       listed = search.Next(entry)) {
    if (entry.name == name) return true;
  }
  return false;
}

void RemoveTree(const PString& path, bool recurse) {
  // An empty path would turn into a removal in the current folder.
  if (path.empty()) return;
  bool keepItself = IsPathSeparator(static_cast<char>(path.back()));
  PString folder = keepItself ? WithoutBackslash(path) : path;
  if (folder.empty()) folder = PString(1, pf::PathSeparator());
  // What could not be removed stays where the user sees it; the callers
  // have nothing to undo.
  (void)pf::RemoveFolderTree(folder, recurse, keepItself);
}

Status CopyOneFile(const PString& source, const PString& dest, bool append) {
  if (!IsFile(source)) return Refused(ErrorKind::NotFound, "no such file");
  if (SameName(source, dest) || SameEntry(source, dest, true))
    return Refused(ErrorKind::Exists, "the same file");
  return CopyInto(source, dest, append, false);
}

Status MoveOneFile(const PString& source, const PString& dest) {
  if (!IsFile(source)) return Refused(ErrorKind::NotFound, "no such file");
  // One entry under both names already stands under the new one.
  if (SameEntry(source, dest, false)) return Ok();
  if (Status made = MakeFolderPath(dest); !made.ok()) return made;
  if (IsReadOnlyFile(dest)) return Refused(ErrorKind::AccessDenied, "read-only file");
  if (KindOf(dest) == Kind::Folder) return Refused(ErrorKind::Exists, "a folder stands there");
  Status renamed = pf::RenameFile(source, dest);
  if (renamed.ok() || renamed.kind() != ErrorKind::NotSameDevice) return renamed;
  if (Status copied = CopyInto(source, dest, false, true); !copied.ok()) return copied;
  // The copy stands. A source that cannot be erased stays as well: the
  // file is under its new name, which is what the caller asked for.
  (void)EraseByName(source);
  return Ok();
}

Status EraseByName(const PString& path) {
  Status erased = pf::EraseFile(path);
  if (erased.ok()) return erased;
  Error error = erased.error();
  // Said in the words the program's other refusals of a read-only file use.
  if (error.kind == ErrorKind::AccessDenied && IsReadOnlyFile(path))
    error.message = "read-only file";
  return error;
}

}  // namespace tulm
