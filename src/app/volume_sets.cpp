/*
 * Tells from a file's name, and from which neighbouring names exist, whether it opens a set of
 * volumes, continues one or stands alone. The extension picks the naming scheme; the volume number
 * or a look for one neighbour then settles the role. Neighbours are looked up only through the
 * caller's exists. For a split set, the later volumes are found by counting up from the first.
 */
#include "app/volume_sets.h"

#include <string>
#include <string_view>

#include "util/strings.h"

namespace tulm {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!IsDigit(c)) return false;
  return true;
}

// Only a is folded, and only A to Z, so b must be given in lower case.
bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// value as a number of width digits, with leading zeros.
std::string Digits(unsigned value, std::size_t width) {
  std::string s = std::to_string(value);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

// Callers pass digits only, nine at most, so the largest value, 999,999,999, fits in 32 bits.
unsigned NumberOf(std::string_view digits) {
  unsigned n = 0;
  for (char c : digits) n = n * 10 + static_cast<unsigned>(c - '0');
  return n;
}

}  // namespace

VolumeRole VolumeRoleOf(const PString& path, const std::function<bool(const PString&)>& exists) {
  const PString nameText = NameOf(path);
  const std::string_view name = nameText.view();
  const std::string_view stem = path.view().substr(0, path.size() - name.size());
  auto sibling = [&](std::string_view head, const std::string& tail) {
    std::string full = std::string(stem) + std::string(head) + tail;
    // A joined path longer than kMax counts as missing, and exists is not asked.
    return full.size() <= PString::kMax && exists(PString(full));
  };
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return VolumeRole::Single;
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext = name.substr(dot + 1);

  // Split files: ".001", ".002", ...
  if (ext.size() == 3 && AllDigits(ext)) {
    unsigned n = NumberOf(ext);
    if (n == 0) return VolumeRole::Single;
    std::string_view head = name.substr(0, dot + 1);
    if (n == 1) return sibling(head, "002") ? VolumeRole::First : VolumeRole::Single;
    // "x.7z.005" asks for "x.7z.001" alone; a gap at 004 makes no difference here.
    return sibling(head, "001") ? VolumeRole::Later : VolumeRole::Single;
  }
  // ".r00" and ".a01" onwards always follow a first volume.
  if (ext.size() == 3 && (ext[0] == 'r' || ext[0] == 'R' || ext[0] == 'a' || ext[0] == 'A') &&
      AllDigits(ext.substr(1)))
    return VolumeRole::Later;
  if (SameLetters(ext, "rar")) {
    // "x.partN.rar".
    const std::size_t partDot = base.rfind('.');
    if (partDot != std::string_view::npos && partDot > 0) {
      std::string_view part = base.substr(partDot + 1);
      if (part.size() > 4 && SameLetters(part.substr(0, 4), "part") && AllDigits(part.substr(4)) &&
          part.size() <= 4 + 9) {
        std::string_view digits = part.substr(4);
        // Any number but 1 is Later without a look at the neighbours; "part1" and "part01" both
        // read as 1.
        if (NumberOf(digits) != 1) return VolumeRole::Later;
        // Keeps "part" as the name spells it, and the number's width: "x.Part01.rar" looks for
        // "x.Part02.rar".
        std::string_view head = name.substr(0, partDot + 5);
        return sibling(head, Digits(2, digits.size()) + std::string(name.substr(dot)))
                   ? VolumeRole::First
                   : VolumeRole::Single;
      }
    }
    // "x.rar" with "x.r00"; the volume's letter in the case of the name's.
    std::string next = std::string(1, ext[0]) + "00";
    return sibling(name.substr(0, dot + 1), next) ? VolumeRole::First : VolumeRole::Single;
  }
  if (SameLetters(ext, "arj")) {
    std::string next = std::string(1, ext[0]) + "01";
    return sibling(name.substr(0, dot + 1), next) ? VolumeRole::First : VolumeRole::Single;
  }
  return VolumeRole::Single;
}

std::vector<PString> SplitVolumesAfter(const PString& path,
                                       const std::function<bool(const PString&)>& exists) {
  std::vector<PString> later;
  const PString name = NameOf(path);
  const std::string_view text = path.view();
  // Something must stand before ".001"; the length check also keeps the subtraction from wrapping
  // on a short path.
  if (name.size() < 5 || text.substr(text.size() - 4) != ".001") return later;
  const std::string head(text.substr(0, text.size() - 3));
  for (unsigned n = 2; n <= 999; ++n) {
    PString next(head + Digits(n, 3));
    // With 002, 003 and 005 present, only the first two are returned.
    if (!exists(next)) break;
    later.push_back(next);
  }
  return later;
}

PString WithoutVolumeNumber(const PString& path) {
  // Cuts four characters without looking at them, so path must end in a number such as ".001".
  return PString(path.view().substr(0, path.size() - 4));
}

}  // namespace tulm
