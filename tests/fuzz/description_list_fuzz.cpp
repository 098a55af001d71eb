// The description-list reader and writer: a list that loads whole, with
// some entries renamed, is written and read back to the same entries, the
// same lines and the renamed names; a list that did not load whole is never
// written.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "config/description_list.h"
#include "fuzz_support.h"

namespace {

struct Snapshot {
  std::string name;
  std::vector<std::string> lines;
  bool operator==(const Snapshot&) const = default;
};

std::vector<Snapshot> Entries(const tulm::DescriptionList& list) {
  std::vector<Snapshot> out;
  for (std::int16_t i = 0; i < list.Count(); ++i) {
    Snapshot s{list.At(i)->Name.str(), {}};
    for (const auto& line : list.At(i)->Lines) s.lines.push_back(line->Text.str());
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tulm;
  if (size < 1) return 0;
  // The first byte picks the entries to rename; the rest is the file.
  const std::uint8_t pick = data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string path = fuzz::WriteInput("files.bbs", text);
  const PString prefix(" >");

  DescriptionList list;
  fuzz::Check(!list.Load(PString(path), prefix), "an existing list loads");
  if (!list.Complete()) {
    fuzz::Check(list.Save(PString(path), prefix), "a list that lost text is refused");
    fuzz::Check(fuzz::ReadBack(path) == text, "a refused list leaves its file alone");
    return 0;
  }

  // Renamed as the driver renames: found by a probe of the file name,
  // given a name that no other entry has. Names with quotes and blanks are
  // the ones whose written form is hard to read back.
  std::vector<std::string> newNames;
  for (std::int16_t i = 0; i < list.Count(); ++i) {
    if (((pick >> (i % 8)) & 1) == 0) continue;
    std::string name = (i % 3 == 0 ? "n " : "N") + std::to_string(i);
    std::int16_t found = -1;
    DescriptionEntry probe{PString(name)};
    if (list.Search(probe, found)) continue;
    list.RenameEntry(i, PString(name));
    newNames.push_back(name);
  }
  for (const std::string& name : newNames) {
    std::int16_t found = -1;
    fuzz::Check(list.Search(DescriptionEntry(PString(name)), found), "a renamed entry is found");
  }

  std::vector<Snapshot> before = Entries(list);
  fuzz::Check(!list.Save(PString(path), prefix), "a whole list is written");
  DescriptionList again;
  fuzz::Check(!again.Load(PString(path), prefix), "the written list loads");
  // A new name longer than the old one can push its line past 255
  // characters: the file holds it whole, but a later load must refuse to
  // write such a list back.
  bool fits = true;
  fuzz::ForEachLine(fuzz::ReadBack(path),
                    [&](std::string_view l) { fits = fits && l.size() <= PString::kMax; });
  if (!fits) {
    fuzz::Check(!again.Complete(), "a list with a line too long is not written back");
    return 0;
  }
  fuzz::Check(again.Complete(), "the written list loads whole");
  fuzz::Check(again.HasEndMark() == list.HasEndMark(), "the end mark is kept");
  // The written list comes back sorted: compare as sets in name order.
  std::vector<Snapshot> after = Entries(again);
  auto byName = [](const Snapshot& a, const Snapshot& b) {
    int c = tulm::CompareDescriptionNames(PString(a.name), PString(b.name));
    return c < 0 || (c == 0 && a.lines < b.lines);
  };
  std::sort(before.begin(), before.end(), byName);
  std::sort(after.begin(), after.end(), byName);
  fuzz::Check(before == after, "nothing is lost or changed by writing and reading back");
  return 0;
}
