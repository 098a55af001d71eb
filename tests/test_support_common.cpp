// The test helpers that are the same on every build; test_support.cpp and
// test_support_win32.cpp hold the rest.

#include <algorithm>
#include <fstream>
#include <sstream>

#include "test_support.h"

namespace tulm::test {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Relative paths with "/" on every build, so one expected list serves all.
std::vector<std::string> ListTree(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::string rel = it->path().lexically_relative(root).generic_string();
    if (it->is_directory(ec) && !it->is_symlink(ec))
      out.push_back(rel + "/");
    else
      out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

fs::path InstallTulm(const fs::path& dir, const std::string& ctlText, const std::string& iniText) {
  fs::create_directories(dir);
  // Under the built program's own name, which on Windows ends in ".exe".
  fs::path exe = dir / TulmBinary().filename();
  fs::copy_file(TulmBinary(), exe, fs::copy_options::overwrite_existing);
  fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  WriteFile(dir / "tulm.ctl", ctlText);
  if (!iniText.empty()) WriteFile(dir / "archives.ini", iniText);
  return exe;
}

bool IsWorkFolderName(const std::string& name) {
  if (name.size() != 12 || name.compare(8, 4, ".tmp") != 0) return false;
  return std::all_of(name.begin(), name.begin() + 8,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace tulm::test
