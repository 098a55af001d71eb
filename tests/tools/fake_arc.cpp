// A stand-in archiver that builds and runs the same on every system, so an
// end-to-end run can be compared line for line across builds.
//   fake_arc TYPE x ARCHIVE   unpacks into the current folder
//   fake_arc TYPE a ARCHIVE   packs the current folder (but the archive)
//   fake_arc TYPE t ARCHIVE   checks the archive
//   fake_arc TYPE l ARCHIVE   lists its files as "<size> <path>" lines
//   fake_arc args OUT WORD... appends each word to OUT, one a line
// An archive is the line "<TYPE>FAKE" and then, for each file by its
// relative path, "F <path>", its size and its bytes ("D <path>" for a
// folder). FAKE_FAIL=<TYPE><op> makes that operation fail with code 7.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Header(const std::string& type) {
  return type + "FAKE\n";
}

int Pack(const std::string& type, const fs::path& archive) {
  std::vector<fs::path> entries;
  fs::path self = fs::absolute(archive).lexically_normal();
  for (const auto& e : fs::recursive_directory_iterator(fs::current_path())) {
    if (fs::equivalent(e.path(), self)) continue;
    entries.push_back(e.path().lexically_relative(fs::current_path()));
  }
  std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
    return a.generic_string() < b.generic_string();
  });
  std::string out = Header(type);
  for (const fs::path& rel : entries) {
    if (fs::is_directory(rel)) {
      out += "D " + rel.generic_string() + "\n";
      continue;
    }
    std::ifstream in(rel, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) return 2;
    out += "F " + rel.generic_string() + "\n" + std::to_string(bytes.size()) + "\n" + bytes;
  }
  std::ofstream file(archive, std::ios::binary | std::ios::trunc);
  file << out;
  return file ? 0 : 2;
}

enum class Action { Check, Unpack, List };

// Reads the archive's entries; false when it is not one of the type.
bool Walk(const std::string& type, const fs::path& archive, Action action) {
  const bool write = action == Action::Unpack;
  std::ifstream in(archive, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string head = Header(type);
  if (all.compare(0, head.size(), head) != 0) return false;
  std::size_t at = head.size();
  while (at < all.size()) {
    std::size_t eol = all.find('\n', at);
    if (eol == std::string::npos || eol - at < 3) return false;
    char kind = all[at];
    fs::path rel = fs::path(all.substr(at + 2, eol - at - 2));
    at = eol + 1;
    if (rel.is_absolute() || rel.lexically_normal().string().starts_with("..")) return false;
    if (kind == 'D') {
      if (write) fs::create_directories(rel);
      continue;
    }
    std::size_t sizeEnd = all.find('\n', at);
    if (kind != 'F' || sizeEnd == std::string::npos) return false;
    std::size_t size = std::strtoull(all.substr(at, sizeEnd - at).c_str(), nullptr, 10);
    at = sizeEnd + 1;
    if (size > all.size() - at) return false;
    if (action == Action::List) std::cout << size << " " << rel.generic_string() << "\n";
    if (write) {
      if (rel.has_parent_path()) fs::create_directories(rel.parent_path());
      std::ofstream out(rel, std::ios::binary | std::ios::trunc);
      out.write(all.data() + at, static_cast<std::streamsize>(size));
      if (!out) return false;
    }
    at += size;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "args") {
    std::ofstream out(argv[2], std::ios::binary | std::ios::app);
    for (int i = 3; i < argc; ++i) out << argv[i] << "\n";
    return out ? 0 : 2;
  }
  if (argc != 4) {
    std::cerr << "usage: fake_arc TYPE x|a|t|l ARCHIVE\n";
    return 2;
  }
  std::string type = argv[1], op = argv[2];
  const char* fail = std::getenv("FAKE_FAIL");
  if (fail && type + op == fail) return 7;
  try {
    if (op == "a") return Pack(type, argv[3]);
    if (op == "x") return Walk(type, argv[3], Action::Unpack) ? 0 : 3;
    if (op == "t") return Walk(type, argv[3], Action::Check) ? 0 : 3;
    if (op == "l") return Walk(type, argv[3], Action::List) ? 0 : 3;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 2;
  }
  return 2;
}
