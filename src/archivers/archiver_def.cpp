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

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The terms of an ident, each whole: blanks split terms, except next to a
// comma, where they have always been allowed (" 2 ,\t1f8b").
std::vector<std::string> IdentWords(std::string_view ident) {
  std::vector<std::string> words;
  std::size_t i = 0;
  bool joinNext = false;
  while (i < ident.size()) {
    if (Blanks().Has(static_cast<unsigned char>(ident[i]))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < ident.size() && !Blanks().Has(static_cast<unsigned char>(ident[end]))) ++end;
    const std::string_view word = ident.substr(i, end - i);
    if (!words.empty() && (joinNext || word.front() == ',')) {
      words.back() += word;
    } else {
      words.emplace_back(word);
    }
    joinNext = word.back() == ',';
    i = end;
  }
  return words;
}

}  // namespace

bool ParseIdent(const PString& ident, std::vector<IdentTerm>& terms) {
  terms.clear();
  const CharSet comma(",");
  for (const std::string& word : IdentWords(ident.view())) {
    const PString text(word);
    IdentTerm term;
    term.offset = StrToNum(GetWord(1, text, comma));
    PString hex = GetWord(2, text, comma);
    if (hex.view().find('-') != std::string_view::npos) {
      const std::string_view r = hex.view();
      if (r.size() != 5 || r[2] != '-' || !IsHexDigit(r[0]) || !IsHexDigit(r[1]) ||
          !IsHexDigit(r[3]) || !IsHexDigit(r[4]))
        return false;
      const std::int32_t low = BaseToNum(hex.substr(0, 2), 16);
      const std::int32_t high = BaseToNum(hex.substr(3, 2), 16);
      if (low > high) return false;
      term.low.push_back(static_cast<char>(low));
      term.high.push_back(static_cast<char>(high));
    } else {
      // At least one byte: an offset with no hex part stands for one zero
      // byte. Hex digits are read as they always were, leniently.
      do {
        const std::size_t n = hex.size() < 2 ? hex.size() : 2;
        term.low.push_back(static_cast<char>(BaseToNum(hex.substr(0, n), 16) & 0xFF));
        hex = hex.substr(n);
      } while (!hex.empty());
      term.high = term.low;
    }
    terms.push_back(std::move(term));
  }
  return true;
}

ArchiverDef::ArchiverDef(const PString& extension, const PString& ident,
                         const PString& extractCommand, const PString& addCommand,
                         const PString& testCommand) {
  Extension.Assign(extension);
  ExtractCommand.Assign(extractCommand);
  AddCommand.Assign(addCommand);
  TestCommand.Assign(testCommand);
  if (!ParseIdent(ident, Signature)) {
    // Not a type that goes by its extension alone: a term whose range is
    // empty, which no file matches.
    Signature.assign(1, IdentTerm{0, std::string(1, '\x01'), std::string(1, '\0')});
  }
}

void ArchiverDef::SetFileName(const PString& name) {
  FileName.Assign(name);
}

namespace {

bool ExtensionMatches(const PString& extension, const PString& fileName) {
  if (extension.empty()) return false;
  return platform::SameNameIgnoringCase(ExtOf(fileName).view(), extension.view());
}

bool TermMatches(const IdentTerm& term, std::string_view bytes) {
  if (bytes.size() < term.low.size()) return false;
  for (std::size_t i = 0; i < term.low.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < static_cast<unsigned char>(term.low[i]) || b > static_cast<unsigned char>(term.high[i]))
      return false;
  }
  return true;
}

bool TermInProbe(const IdentTerm& term, const FileProbe& probe) {
  const std::size_t len = term.low.size();
  if (term.offset >= 0) {
    const auto off = static_cast<std::size_t>(term.offset);
    if (off + len <= probe.head.size()) {
      return TermMatches(term, std::string_view(probe.head).substr(off, len));
    }
  } else {
    // The term starts `back` bytes before the end and must end by it.
    const std::int64_t back = -static_cast<std::int64_t>(term.offset);
    if (static_cast<std::int64_t>(len) > back || back > probe.size) return false;
    const auto tailLen = static_cast<std::int64_t>(probe.tail.size());
    if (back <= tailLen) {
      return TermMatches(
          term, std::string_view(probe.tail).substr(static_cast<std::size_t>(tailLen - back)));
    }
  }
  for (const ProbeWindow& w : probe.far) {
    if (w.offset == term.offset && w.bytes.size() >= len) return TermMatches(term, w.bytes);
  }
  return false;
}

std::int64_t HeadBytesNeeded(const IdentTerm& term) {
  if (term.offset < 0) return 0;
  return static_cast<std::int64_t>(term.offset) + static_cast<std::int64_t>(term.low.size());
}

std::int64_t TailBytesNeeded(const IdentTerm& term) {
  if (term.offset >= 0) return 0;
  return -static_cast<std::int64_t>(term.offset);
}

}  // namespace

bool ArchiverDef::Identify() const {
  const PString name = FileName.Text();
  if (!platform::IsRegularFile(name)) return false;
  if (Signature.empty()) return ExtensionMatches(Extension.Text(), name);

  // Read-only, so neither the attributes nor any time of the file change.
  platform::File file;
  if (!file.Open(name, platform::OpenMode::ReadEntry).ok()) return false;
  std::int64_t size = -1;
  for (const IdentTerm& term : Signature) {
    std::int64_t pos = term.offset;
    if (pos < 0) {
      if (size < 0) size = file.Size();
      if (size < 0) return false;
      pos += size;
      if (pos < 0) return false;
    }
    if (!file.Seek(pos).ok()) return false;
    std::string bytes(term.low.size(), '\0');
    const std::int64_t got = ReadFully(file, bytes.data(), static_cast<std::int64_t>(bytes.size()));
    if (got != static_cast<std::int64_t>(bytes.size()) || !TermMatches(term, bytes)) return false;
  }
  return true;
}

bool ArchiverDef::IdentifyProbe(const PString& fileName, const FileProbe& probe) const {
  if (!probe.isFile) return false;
  if (Signature.empty()) return ExtensionMatches(Extension.Text(), fileName);
  for (const IdentTerm& term : Signature) {
    if (!TermInProbe(term, probe)) return false;
  }
  return true;
}

void ArchiverDef::AddToPlan(ProbePlan& plan) const {
  for (const IdentTerm& term : Signature) {
    const auto len = static_cast<std::int64_t>(term.low.size());
    const std::int64_t head = HeadBytesNeeded(term);
    const std::int64_t tail = TailBytesNeeded(term);
    // A term longer than the distance from its start to the end of the
    // file can never match; nothing needs reading for it.
    if (tail > 0 && len > tail) continue;

    plan.readBytes = true;
    if (head > 0 && head <= ProbePlan::kNearBytes) {
      plan.headBytes = std::max(plan.headBytes, head);
    } else if (tail > 0 && tail <= ProbePlan::kNearBytes) {
      plan.tailBytes = std::max(plan.tailBytes, tail);
    } else {
      bool known = false;
      for (ProbePlan::Window& w : plan.far) {
        if (w.offset == term.offset) {
          w.length = std::max(w.length, len);
          known = true;
        }
      }
      if (!known) plan.far.push_back({term.offset, len});
    }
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
  if (file.Open(fileName, mode).ok()) size = file.Size();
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
    if (pos != at && !file.Seek(pos).ok()) return false;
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
