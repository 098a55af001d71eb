#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archivers/archiver_result.h"
#include "archivers/command_runner.h"
#include "archivers/manifest.h"
#include "platform/platform.h"
#include "types/heap_str.h"
#include "types/pstring.h"
#include "util/strings.h"

namespace tulm {

class MacroEngine;

// Bytes of one file read at a position far from both ends, for a signature
// that a short head or tail does not reach. offset is written as in the
// ident: negative counts from the end.
struct ProbeWindow {
  std::int32_t offset = 0;
  std::string bytes;
};

// The bytes of a file that identification looks at: its head (from offset
// 0) and its tail (ending at the file's end), read once and shared by every
// type asked about the same file.
struct FileProbe {
  bool isFile = false;
  bool unreadable = false;  // a file that could not be opened for reading
  std::int64_t size = 0;
  std::string head;  // the first bytes of the file
  std::string tail;  // the last bytes of the file
  std::vector<ProbeWindow> far;
};

// What to read of each file so that a set of types can all be answered
// from one open: a head, a tail, and a window for every signature standing
// so far in that reading up to it would be wasteful.
struct ProbePlan {
  // Signatures ending within this many bytes of either end are read as
  // part of the head or tail.
  static constexpr std::int64_t kNearBytes = 4096;

  std::int64_t headBytes = 0;
  std::int64_t tailBytes = 0;
  struct Window {
    std::int32_t offset = 0;
    std::int64_t length = 0;
  };
  std::vector<Window> far;
  // False when every type goes by extension, so no file needs opening.
  bool readBytes = false;
};

// One term of a signature: the bytes from offset on (negative: counted from
// the end), each within its range, low[i] <= byte <= high[i]. A term written
// as hex bytes has low == high.
struct IdentTerm {
  std::int32_t offset = 0;
  std::string low;
  std::string high;
};

// Reads an ident: terms separated by blanks, all of which must match, each
// "offset,hexbytes" or "offset,lo-hi" (one byte within the range, two hex
// digits each). Blanks next to a comma belong to the term. False when a
// range is not of that form or runs backwards.
[[nodiscard]] bool ParseIdent(const PString& ident, std::vector<IdentTerm>& terms);

// One archive type: its extension, its signature and its three command
// templates.
class ArchiverDef {
 public:
  ArchiverDef(const PString& extension, const PString& ident, const PString& extractCommand,
              const PString& addCommand, const PString& testCommand);
  virtual ~ArchiverDef() = default;

  void SetFileName(const PString& name);
  // Where the commands of this type are started (the platform's runner
  // until told otherwise).
  void SetRunner(CommandRunner& runner) { runner_ = &runner; }
  // Tells whether the file named by FileName is of this type.
  bool Identify() const;
  // The same answer, from bytes read beforehand.
  bool IdentifyProbe(const PString& fileName, const FileProbe& probe) const;
  // Widens the plan so that it covers this type's signature.
  void AddToPlan(ProbePlan& plan) const;

  ArchiverResult Extract(const PString& folder);
  ArchiverResult Add(const PString& folder);
  ArchiverResult Test();
  // Runs the list template on FileName and reads its output as ListOutput
  // says. NothingRun without a template; Unreadable when the output is no
  // listing.
  ArchiverResult List(Manifest& manifest);

  HeapStr Extension;
  HeapStr ExtractCommand;
  HeapStr AddCommand;
  HeapStr TestCommand;
  HeapStr ListCommand;
  ListFormat ListOutput = ListFormat::Lines;
  HeapStr FileName;
  // Every term must match; none: the type goes by its extension. A wrong
  // ident gives a term that no file matches.
  std::vector<IdentTerm> Signature;
  // Seconds each command may run before its process group is ended; 0 for
  // no limit.
  std::uint32_t TimeLimitSeconds = 0;

 private:
  CommandRunner* runner_ = &PlatformRunner();

  ArchiverResult RunInFolder(const PString& command, const PString& folder);
  platform::RunOptions Limited() const;
  static ArchiverResult ResultOf(const platform::RunResult& result);
};

// Reads what a set of types needs, in one open of the file, never changing
// it. listedRegular: a folder listing has just shown the file as a regular
// file, so the open may spare its look at the name first.
FileProbe ReadFileProbe(const PString& fileName, const ProbePlan& plan, bool listedRegular = false);

// Builds the interpreter's parameter text for a template: " /C " + the
// template, expanded by a fresh engine in which @ArcName is the archive name
// quoted for the interpreter and, with withFileName, @FileName is "*.*" (also
// quoted). False, with params unusable, when the result would not fit in 255
// characters, or when a quoted name did not come through the template's
// functions whole: such a command must not run.
[[nodiscard]] bool BuildCommand(const PString& commandTemplate, const PString& fileName,
                                bool withFileName, PString& params);

}  // namespace tulm
