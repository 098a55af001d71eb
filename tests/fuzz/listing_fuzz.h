#pragma once

// The property every listing reader keeps: a member it gives has a name
// the listing holds. A reader that made names up (from a cut line, a
// property of another member) would let the proof compare the folder with
// an archive that no lister described.

#include <string_view>

#include "archivers/manifest.h"
#include "fuzz_support.h"

namespace tulm::fuzz {

// Each part of each member's path (the readers split paths at "/" and
// "\" and drop empty and "." parts) stands in the text. partIsPlain says
// which parts the text must hold as they are (JSON may escape the others).
template <typename Plain>
void CheckNamesAreInText(const Manifest& manifest, std::string_view text, Plain partIsPlain) {
  for (const Member& member : manifest.members) {
    std::string_view path = member.path;
    Check(path.empty() || (path.front() != '/' && path.back() != '/'), "no empty part at the ends");
    while (!path.empty()) {
      const std::size_t slash = path.find('/');
      const std::string_view part = path.substr(0, slash);
      Check(!part.empty() && part != ".", "no empty or \".\" part");
      if (partIsPlain(part))
        Check(text.find(part) != std::string_view::npos, "a name the text holds");
      path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
  }
}

}  // namespace tulm::fuzz
