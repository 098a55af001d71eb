#include "archivers/archiver_def.h"

#include <algorithm>

#include "platform/platform.h"
#include "util/file_system.h"

namespace tulm {

namespace {

// Reads up to count bytes, going on after short reads; the bytes read, or
// -1 when the first read already failed.
std::int64_t ReadFully(platform::File& file, char* buf, std::int64_t count) {
  std::int64_t done = 0;
  while (done < count) {
    std::int64_t n = file.Read(buf + done, static_cast<std::size_t>(count - done));
    if (n < 0) return done > 0 ? done : -1;
    if (n == 0) break;
    done += n;
  }
  return done;
}

}  // namespace

ArchiverDef::ArchiverDef(const PString& extension, const PString& ident,
                         const PString& extractCommand, const PString& addCommand,
                         const PString& testCommand) {
  Extension.Assign(extension);
  ExtractCommand.Assign(extractCommand);
  AddCommand.Assign(addCommand);
  TestCommand.Assign(testCommand);
  if (ident.empty()) return;

  const CharSet comma(",");
  SignatureOffset = StrToNum(StripBoth(GetWord(1, ident, comma), Blanks()));
  PString hex = StripBoth(GetWord(2, ident, comma), Blanks());
  // At least one byte: an offset with no hex part stands for one zero byte.
  do {
    const std::size_t n = hex.size() < 2 ? hex.size() : 2;
    Signature.push_back(static_cast<char>(BaseToNum(hex.substr(0, n), 16) & 0xFF));
    hex = hex.substr(n);
  } while (!hex.empty());
}

void ArchiverDef::SetFileName(const PString& name) {
  FileName.Assign(name);
}

namespace {

bool ExtensionMatches(const PString& extension, const PString& fileName) {
  if (extension.empty()) return false;
  return UpperStr(ExtOf(fileName)) == UpperStr(extension);
}

}  // namespace

bool ArchiverDef::Identify() const {
  const PString name = FileName.Text();
  if (!platform::IsRegularFile(name)) return false;
  if (Signature.empty()) return ExtensionMatches(Extension.Text(), name);

  // Read-only, so neither the attributes nor any time of the file change.
  platform::File file;
  if (file.Open(name, platform::OpenMode::ReadEntry) != platform::kOk) return false;
  std::int64_t pos = SignatureOffset;
  if (pos < 0) {
    const std::int64_t size = file.Size();
    if (size < 0) return false;
    pos += size;
    if (pos < 0) return false;
  }
  if (file.Seek(pos) != platform::kOk) return false;
  std::string bytes(Signature.size(), '\0');
  const std::int64_t got = ReadFully(file, bytes.data(), static_cast<std::int64_t>(bytes.size()));
  return got == static_cast<std::int64_t>(Signature.size()) && bytes == Signature;
}

bool ArchiverDef::IdentifyProbe(const PString& fileName, const FileProbe& probe) const {
  if (!probe.isFile) return false;
  if (Signature.empty()) return ExtensionMatches(Extension.Text(), fileName);

  const std::size_t len = Signature.size();
  if (SignatureOffset >= 0) {
    const auto off = static_cast<std::size_t>(SignatureOffset);
    if (off + len <= probe.head.size()) return probe.head.compare(off, len, Signature) == 0;
  } else {
    // The signature starts `back` bytes before the end and must end by it.
    const std::int64_t back = -static_cast<std::int64_t>(SignatureOffset);
    if (static_cast<std::int64_t>(len) > back || back > probe.size) return false;
    const auto tailLen = static_cast<std::int64_t>(probe.tail.size());
    if (back <= tailLen) {
      return probe.tail.compare(static_cast<std::size_t>(tailLen - back), len, Signature) == 0;
    }
  }
  for (const ProbeWindow& w : probe.far) {
    if (w.offset == SignatureOffset && w.bytes.size() >= len) {
      return w.bytes.compare(0, len, Signature) == 0;
    }
  }
  return false;
}

std::int64_t ArchiverDef::HeadBytesNeeded() const {
  if (Signature.empty() || SignatureOffset < 0) return 0;
  return static_cast<std::int64_t>(SignatureOffset) + static_cast<std::int64_t>(Signature.size());
}

std::int64_t ArchiverDef::TailBytesNeeded() const {
  if (Signature.empty() || SignatureOffset >= 0) return 0;
  return -static_cast<std::int64_t>(SignatureOffset);
}

void ArchiverDef::AddToPlan(ProbePlan& plan) const {
  if (Signature.empty()) return;
  const auto len = static_cast<std::int64_t>(Signature.size());
  const std::int64_t head = HeadBytesNeeded();
  const std::int64_t tail = TailBytesNeeded();
  // A signature longer than the distance from its start to the end of the
  // file can never match; nothing needs reading for it.
  if (tail > 0 && len > tail) return;

  plan.readBytes = true;
  if (head > 0 && head <= ProbePlan::kNearBytes) {
    plan.headBytes = std::max(plan.headBytes, head);
  } else if (tail > 0 && tail <= ProbePlan::kNearBytes) {
    plan.tailBytes = std::max(plan.tailBytes, tail);
  } else {
    for (ProbePlan::Window& w : plan.far) {
      if (w.offset == SignatureOffset) {
        w.length = std::max(w.length, len);
        return;
      }
    }
    plan.far.push_back({SignatureOffset, len});
  }
}

FileProbe ReadFileProbe(const PString& fileName, const ProbePlan& plan, bool listedRegular) {
  FileProbe probe;
  // Only a regular file counts, also for the types that go by extension:
  // an archiver handed a FIFO would wait on it for ever, and one handed a
  // device node might act on the device.
  if (!plan.readBytes) {
    probe.isFile = platform::IsRegularFile(fileName);
    return probe;
  }
  platform::File file;
  std::int64_t size = -1;
  const platform::OpenMode mode =
      listedRegular ? platform::OpenMode::ReadListedFile : platform::OpenMode::ReadEntry;
  if (file.Open(fileName, mode) == platform::kOk) size = file.Size();
  if (size < 0) {
    // Not opened: an unreadable file still counts for the types that go by
    // extension.
    probe.isFile = platform::IsRegularFile(fileName);
    probe.unreadable = probe.isFile;
    return probe;
  }
  probe.size = size;

  // Only a regular file opens for reading, so the open alone tells that
  // the name is a file.
  probe.isFile = true;
  std::int64_t at = 0;
  auto readAt = [&](std::int64_t pos, std::int64_t count, std::string& out) {
    out.clear();
    // The head may hold these bytes already.
    if (pos + count <= static_cast<std::int64_t>(probe.head.size()) && &out != &probe.head) {
      out = probe.head.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(count));
      return true;
    }
    if (pos != at && file.Seek(pos) != platform::kOk) return false;
    out.resize(static_cast<std::size_t>(count));
    const std::int64_t got = ReadFully(file, out.data(), count);
    if (got < 0) {
      out.clear();
      at = -1;
      return false;
    }
    out.resize(static_cast<std::size_t>(got));
    at = pos + got;
    return true;
  };

  std::int64_t headLen = std::min(plan.headBytes, size);
  // A small file is read whole at once, which saves a second read for its
  // tail or far windows.
  if ((plan.tailBytes > 0 || !plan.far.empty()) && size <= ProbePlan::kNearBytes) headLen = size;
  if (headLen > 0) readAt(0, headLen, probe.head);
  const std::int64_t tailLen = std::min(plan.tailBytes, size);
  if (tailLen > 0) readAt(size - tailLen, tailLen, probe.tail);
  for (const ProbePlan::Window& w : plan.far) {
    const std::int64_t pos = w.offset >= 0 ? w.offset : size + w.offset;
    if (pos < 0 || pos >= size) continue;
    ProbeWindow window{w.offset, {}};
    if (readAt(pos, std::min(w.length, size - pos), window.bytes)) {
      probe.far.push_back(std::move(window));
    }
  }
  return probe;
}

}  // namespace tulm
