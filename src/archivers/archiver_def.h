#pragma once

#include <cstdint>
#include <string>

#include "util/pstring.h"
#include "util/strings.h"

namespace tulm {

// Exit codes of the archiver operations besides the interpreter's own.
inline constexpr std::uint8_t kNothingRun = 66;      // no command was run
inline constexpr std::uint8_t kNoArchive = 255;      // no archive or type unknown
inline constexpr std::uint8_t kCommandTooLong = 254; // expansion did not fit; not run

// The bytes of a file that identification looks at: its head (from offset
// 0) and its tail (ending at the file's end), read once and shared by every
// type asked about the same file.
struct FileProbe {
  bool isFile = false;
  std::int64_t size = 0;
  std::string head;  // the first bytes of the file
  std::string tail;  // the last bytes of the file
};

// One archive type: its extension, its signature and its three command
// templates.
class ArchiverDef {
 public:
  ArchiverDef(const PString& extension, const PString& ident, const PString& extractCommand,
              const PString& addCommand, const PString& testCommand);
  virtual ~ArchiverDef() = default;

  void SetFileName(const PString& name);
  // Tells whether the file named by FileName is of this type.
  bool Identify() const;
  // The same answer, from bytes read beforehand.
  bool IdentifyProbe(const PString& fileName, const FileProbe& probe) const;
  // How many head bytes (from 0) and tail bytes (from the end) this type's
  // signature needs.
  std::int64_t HeadBytesNeeded() const;
  std::int64_t TailBytesNeeded() const;

  std::uint8_t Extract(const PString& folder);
  std::uint8_t Add(const PString& folder);
  std::uint8_t Test();

  HeapStr Extension;
  HeapStr ExtractCommand;
  HeapStr AddCommand;
  HeapStr TestCommand;
  HeapStr FileName;
  std::int32_t SignatureOffset = 0;
  std::string Signature;  // raw bytes, up to 255
};

// Reads the head and tail that a set of types needs, in one open of the
// file, never changing it.
FileProbe ReadFileProbe(const PString& fileName, std::int64_t headBytes, std::int64_t tailBytes);

}  // namespace tulm
