#pragma once

// Helpers the platform tests of both builds share.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace tulm::platform {

#ifdef _WIN32
inline constexpr bool kWindowsBuild = true;
#else
inline constexpr bool kWindowsBuild = false;
#endif

// The expectation of this build, from a table's POSIX and Windows columns.
template <typename T>
const T& OnThisSystem(const T& posix, const T& windows) {
  return kWindowsBuild ? windows : posix;
}

// A name as this build's file systems compare names: exactly on POSIX,
// ignoring case on Windows.
inline std::string NameKey(std::string_view name) {
  return CaseSensitiveNames() ? std::string(name) : UpperName(name);
}

// Makes dir the current folder for the life of the object, then goes back,
// so the temporary folder can go.
class InFolder {
 public:
  explicit InFolder(const std::string& dir) : old_(GetCurrentFolder()) {
    EXPECT_EQ(ChangeFolder(PString(dir)), kOk);
  }
  ~InFolder() { EXPECT_EQ(ChangeFolder(old_), kOk); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  PString old_;
};

// The entries a search finds, by name (so in the order of their names, as
// a listing's own order is the file system's); firstCode gets what the
// start of the search said. A name found twice, or a search that ends in
// an error, fails the test.
inline std::map<std::string, DirEntry> SearchEntries(const std::string& pattern, std::uint8_t mask,
                                                     bool typesOnly = false,
                                                     int* firstCode = nullptr) {
  std::map<std::string, DirEntry> found;
  DirSearch search;
  DirEntry e;
  int rc = typesOnly ? search.FirstTypesOnly(PString(pattern), mask, e)
                     : search.First(PString(pattern), mask, e);
  if (firstCode) *firstCode = rc;
  if (rc != kOk) return found;
  for (; rc == kOk; rc = search.Next(e)) {
    EXPECT_EQ(found.count(e.name.str()), 0u) << "found twice: " << e.name.str();
    found[e.name.str()] = e;
  }
  EXPECT_EQ(rc, kErrNoMoreFiles);
  return found;
}

// The names of those entries, in order.
inline std::vector<std::string> EntryNames(const std::map<std::string, DirEntry>& found) {
  std::vector<std::string> names;
  for (const auto& [name, entry] : found) names.push_back(name);
  return names;
}

}  // namespace tulm::platform
