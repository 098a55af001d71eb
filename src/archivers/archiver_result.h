#pragma once

#include <cstdint>

namespace tulm {

// The codes users see for archiver operations besides the archiver's own.
inline constexpr std::uint8_t kNothingRun = 66;  // no command was run
inline constexpr std::uint8_t kNoArchive = 255;  // no archive or type unknown
// The command did not fit in 255 characters, or a function of the template
// cut into the quoted archive name; it was not run.
inline constexpr std::uint8_t kCommandTooLong = 254;
// The command ran past the time limit; its process group was ended.
inline constexpr std::uint8_t kTimedOut = 252;
// A list command ended with 0 but printed something other than a listing.
inline constexpr std::uint8_t kListUnreadable = 253;

// What one archiver operation came to. The program decides by the kind, so
// an archiver that itself exits 66 or 254 is never taken for "nothing to
// run" or "too long"; Code() is only the number a user would be shown.
class ArchiverResult {
 public:
  enum class Kind : std::uint8_t {
    Ran,         // the command ran and ended with ExitCode()
    NothingRun,  // the type has no template for the operation
    TooLong,     // the command would not fit, so it was not run
    NotStarted,  // no archive, no known type, or no folder to run in
    TimedOut,    // the command ran past the time limit and was ended
    Unreadable,  // a list command ended with 0 but printed no listing
  };

  static constexpr ArchiverResult Exited(int code) { return ArchiverResult(Kind::Ran, code); }
  static constexpr ArchiverResult NothingRun() { return ArchiverResult(Kind::NothingRun, 0); }
  static constexpr ArchiverResult TooLong() { return ArchiverResult(Kind::TooLong, 0); }
  static constexpr ArchiverResult NotStarted() { return ArchiverResult(Kind::NotStarted, 0); }
  static constexpr ArchiverResult TimedOut() { return ArchiverResult(Kind::TimedOut, 0); }
  static constexpr ArchiverResult Unreadable() { return ArchiverResult(Kind::Unreadable, 0); }

  constexpr Kind What() const { return kind_; }
  // The archiver's exit code; meaningful for Kind::Ran only.
  constexpr int ExitCode() const { return code_; }
  // True only when a command ran and ended with 0.
  constexpr bool Succeeded() const { return kind_ == Kind::Ran && code_ == 0; }
  // The code as shown to users: the archiver's own (its low byte), or 66,
  // 254, 255 for the kinds that ran nothing, 252 for a command ended at the
  // time limit, 253 for output that was no listing.
  constexpr std::uint8_t Code() const {
    switch (kind_) {
      case Kind::Ran:
        return static_cast<std::uint8_t>(code_ & 0xFF);
      case Kind::NothingRun:
        return kNothingRun;
      case Kind::TooLong:
        return kCommandTooLong;
      case Kind::TimedOut:
        return kTimedOut;
      case Kind::Unreadable:
        return kListUnreadable;
      case Kind::NotStarted:
        break;
    }
    return kNoArchive;
  }
  friend constexpr bool operator==(const ArchiverResult&, const ArchiverResult&) = default;

 private:
  constexpr ArchiverResult(Kind kind, int code) : kind_(kind), code_(code) {}
  Kind kind_;
  int code_;
};

}  // namespace tulm
