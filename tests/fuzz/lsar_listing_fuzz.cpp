// lsar's JSON listing: every member the reader gives is named by a string
// of the document (JSON may spell any character as an escape, so the
// strings are compared as the document decodes them).

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "archivers/manifest.h"
#include "fuzz_support.h"

namespace {

void CollectStrings(const nlohmann::json& value, std::set<std::string>& strings) {
  if (value.is_string()) {
    strings.insert(tulm::MemberPath(value.get_ref<const std::string&>()));
  } else if (value.is_structured()) {
    for (const auto& item : value) CollectStrings(item, strings);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tulm;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Manifest manifest;
  if (!ParseLsarListing(text, manifest)) return 0;
  const nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  fuzz::Check(!doc.is_discarded(), "a listing read is a JSON document");
  std::set<std::string> strings;
  CollectStrings(doc, strings);
  for (const Member& member : manifest.members) {
    std::string name = member.path;
    // A resource fork is the file unar writes beside its data fork.
    if (strings.count(name) == 0 && name.size() > 5 && name.ends_with(".rsrc"))
      name.resize(name.size() - 5);
    fuzz::Check(strings.count(name) != 0, "a name the document holds");
  }
  return 0;
}
