#pragma once

// Helpers the platform tests of both builds share.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "types/result.h"

namespace tulm {

inline const char* KindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NotFound:
      return "NotFound";
    case ErrorKind::AccessDenied:
      return "AccessDenied";
    case ErrorKind::Exists:
      return "Exists";
    case ErrorKind::NotSameDevice:
      return "NotSameDevice";
    case ErrorKind::TooLong:
      return "TooLong";
    case ErrorKind::Unreadable:
      return "Unreadable";
    case ErrorKind::Unwritable:
      return "Unwritable";
    case ErrorKind::NoMoreEntries:
      return "NoMoreEntries";
    case ErrorKind::Other:
      return "Other";
  }
  return "?";
}

// For gtest's messages.
inline void PrintTo(ErrorKind kind, std::ostream* out) {
  *out << KindName(kind);
}

namespace platform {

// Passes when the call worked; else shows the kind and the system's words.
template <class T>
::testing::AssertionResult Worked(const Result<T>& result) {
  if (result.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "failed: " << KindName(result.kind()) << result.error().Suffix();
}

// The kind a call failed with; none when it worked.
template <class T>
std::optional<ErrorKind> FailedAs(const Result<T>& result) {
  if (result.ok()) return std::nullopt;
  return result.kind();
}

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
    EXPECT_TRUE(Worked(ChangeFolder(PString(dir))));
  }
  ~InFolder() { EXPECT_TRUE(Worked(ChangeFolder(old_))); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  PString old_;
};

// The entries a search finds, by name (so in the order of their names, as
// a listing's own order is the file system's); firstKind gets the kind the
// start of the search failed with (none when it gave an entry). A name
// found twice, or a search that ends in an error, fails the test.
inline std::map<std::string, DirEntry> SearchEntries(
    const std::string& pattern, std::uint8_t mask, bool typesOnly = false,
    std::optional<ErrorKind>* firstKind = nullptr) {
  std::map<std::string, DirEntry> found;
  DirSearch search;
  DirEntry e;
  Status rc = typesOnly ? search.FirstTypesOnly(PString(pattern), mask, e)
                        : search.First(PString(pattern), mask, e);
  if (firstKind) *firstKind = FailedAs(rc);
  if (!rc.ok()) return found;
  for (; rc.ok(); rc = search.Next(e)) {
    EXPECT_EQ(found.count(e.name.str()), 0u) << "found twice: " << e.name.str();
    found[e.name.str()] = e;
  }
  EXPECT_EQ(FailedAs(rc), ErrorKind::NoMoreEntries);
  return found;
}

// The names of those entries, in order.
inline std::vector<std::string> EntryNames(const std::map<std::string, DirEntry>& found) {
  std::vector<std::string> names;
  for (const auto& [name, entry] : found) names.push_back(name);
  return names;
}

}  // namespace platform
}  // namespace tulm
