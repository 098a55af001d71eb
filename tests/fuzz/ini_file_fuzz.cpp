// The definitions-file reader: the section index answers as a search of
// the sections in file order would, every line that does not fit is told
// and gives no entry, text before the first header is told unless it is a
// comment, a value keeps its equals signs, and the first value of a key is
// the one found.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/ini_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tulm;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string path = fuzz::WriteInput("archives.ini", text);

  IniFile ini;
  fuzz::Check(ini.Load(PString(path)).ok(), "an existing file loads");

  const auto& sections = ini.Sections();
  for (std::int32_t i = 0; i < sections.Count(); ++i) {
    const IniSection* s = sections.At(i);
    // The first section of a name ignoring case is the one found, and no
    // two sections share a name.
    const std::int32_t found = ini.FindSection(s->Name);
    fuzz::Check(found == i, "a section is found at its own index");
    for (std::int32_t e = 0; e < s->Entries().Count(); ++e) {
      const IniEntry* entry = s->Entries().At(e);
      std::int32_t first = s->FindEntry(PString(entry->Key));
      fuzz::Check(first >= 0 && first <= e, "a key is found at or before its entry");
      fuzz::Check(UpperStr(PString(s->Entries().At(first)->Key)) == UpperStr(PString(entry->Key)),
                  "the key found is equal ignoring case");
      fuzz::Check(
          ini.GetValue(s->Name, PString(entry->Key)) == PString(s->Entries().At(first)->Value),
          "GetValue gives the first value of the key");
    }
  }

  // Lines up to the first Ctrl-Z; CR LF is one end, LF CR two.
  std::string_view body = text.substr(0, text.find('\x1a'));
  std::set<std::int32_t> cut(ini.CutLines().begin(), ini.CutLines().end());
  std::set<std::int32_t> stray(ini.StrayLines().begin(), ini.StrayLines().end());
  std::vector<std::string_view> lines;
  bool headerSeen = false;
  std::size_t i = 0;
  while (i < body.size()) {
    std::size_t end = body.find_first_of("\r\n", i);
    std::size_t len = (end == std::string_view::npos ? body.size() : end) - i;
    lines.push_back(body.substr(i, len));
    const auto number = static_cast<std::int32_t>(lines.size());
    fuzz::Check((len > PString::kMax) == (cut.count(number) == 1),
                "exactly the lines that do not fit are told");
    // A header that does not fit ends the text before the first header too.
    PString line = StripBoth(PString(lines.back()), Blanks());
    const bool header = !line.empty() && line[0] == '[';
    const bool comment = line.empty() || line[0] == ';' || line[0] == '#';
    const bool told = len <= PString::kMax && !headerSeen && !header && !comment;
    fuzz::Check(told == (stray.count(number) == 1),
                "exactly the text before the first header is told");
    if (header) headerSeen = true;
    if (end == std::string_view::npos) break;
    i = end + 1;
    if (body[end] == '\r' && i < body.size() && body[i] == '\n') ++i;
  }
  for (const auto& s : sections) {
    for (const auto& e : s->Entries()) {
      fuzz::Check(e->Value.size() < PString::kMax, "no cut value");
      // The value is all that follows the first run of equals signs.
      fuzz::Check(e->Line >= 1 && e->Line <= static_cast<std::int32_t>(lines.size()),
                  "an entry knows its line");
      std::string_view raw = lines[static_cast<std::size_t>(e->Line - 1)];
      std::size_t eq = raw.find('=');
      std::string_view rest = eq == std::string_view::npos ? std::string_view() : raw.substr(eq);
      while (!rest.empty() && rest.front() == '=') rest.remove_prefix(1);
      fuzz::Check(StripBoth(PString(rest), Blanks()).view() == e->Value,
                  "a value keeps every equals sign after the first run");
    }
  }
  return 0;
}
