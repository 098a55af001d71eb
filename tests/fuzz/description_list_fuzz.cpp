// The description-list reader and writer: a list that loads whole is
// written back byte for byte, and with some entries renamed it differs from
// its file only in those names; a list that did not load whole is never
// written.

#include <cstdint>
#include <string>
#include <vector>

#include "config/description_list.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tulm;
  if (size < 1) return 0;
  // The first byte picks the entries to rename; the rest is the file.
  const std::uint8_t pick = data[0];
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string path = fuzz::WriteInput("files.bbs", text);
  const PString prefix(" >");

  // Half of the inputs are read as a DOS code page too, which adds a second
  // spelling to names beyond ASCII and must change no byte.
  const int codePage = (pick & 0x80) != 0 ? 866 : 0;
  DescriptionList list;
  list.SetCodePage(codePage);
  fuzz::Check(list.Load(PString(path), prefix).ok(), "an existing list loads");
  if (!list.Complete()) {
    fuzz::Check(!list.Save(PString(path), prefix).ok(), "a list that lost text is refused");
    fuzz::Check(fuzz::ReadBack(path) == text, "a refused list leaves its file alone");
    return 0;
  }

  // Renamed as the driver renames: found by a probe of the file name,
  // given a name that no other entry has. Names with quotes and blanks are
  // the ones whose written form is hard to read back. The text expected
  // back is the file with each renamed entry's written name replaced where
  // its line begins.
  std::string original, expected;
  std::vector<std::string> newNames;
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    DescriptionEntry* entry = list.At(i);
    std::int32_t byPage = -1;
    if (!entry->Decoded.empty()) {
      DescriptionEntry probe{PString()};
      probe.Name = entry->Decoded;
      fuzz::Check(list.Search(probe, byPage) && list.Names(byPage, entry->Decoded),
                  "an entry is found by its name read in the code page");
    }
    const std::size_t at = expected.size();
    original += entry->Raw;
    expected += entry->Raw;
    std::string name = (i % 3 == 0 ? "n " : "N") + std::to_string(i);
    std::int32_t found = -1;
    if (((pick >> (i % 8)) & 1) == 0 || entry->Name.empty() ||
        list.Search(DescriptionEntry(PString(name)), found))
      continue;
    const std::string old = entry->WrittenName().str();
    fuzz::Check(expected.compare(at, old.size(), old) == 0, "an entry begins with its name");
    list.RenameEntry(i, PString(name));
    expected.replace(at, old.size(), list.At(i)->WrittenName().view());
    newNames.push_back(name);
  }
  // What follows the entries is the end mark and whatever came after it.
  fuzz::Check(text.substr(0, original.size()) == original, "the entries hold the file's bytes");
  const std::string_view tail = text.substr(original.size());
  fuzz::Check(tail.empty() || tail.front() == '\x1a', "only an end mark follows the entries");
  for (const std::string& name : newNames) {
    std::int32_t found = -1;
    fuzz::Check(list.Search(DescriptionEntry(PString(name)), found), "a renamed entry is found");
  }

  fuzz::Check(list.Save(PString(path), prefix).ok(), "a whole list is written");
  fuzz::Check(fuzz::ReadBack(path) == expected + std::string(tail),
              "only the renamed names change");
  DescriptionList again;
  again.SetCodePage(codePage);
  fuzz::Check(again.Load(PString(path), prefix).ok(), "the written list loads");
  fuzz::Check(again.Count() == list.Count(), "the written list has the same entries");
  fuzz::Check(again.HasEndMark() == list.HasEndMark(), "the end mark is kept");
  return 0;
}
