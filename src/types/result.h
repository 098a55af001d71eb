#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace tulm {

// Why an operation failed, as far as its caller decides by it. The system's
// own words go with it for the user.
enum class ErrorKind : std::uint8_t {
  NotFound,       // no such file or folder
  AccessDenied,   // refused: read-only, no permission, in use
  Exists,         // the name is taken
  NotSameDevice,  // a rename across file systems
  TooLong,        // a text or path that would not fit, so nothing was done
  Unreadable,     // opened but could not be read, or read but not understood
  Unwritable,     // a write or flush did not go through
  NoMoreEntries,  // a folder search has given every entry it matched
  Other,
};

// A failure: its kind and the system's message ("" when it gave none).
struct Error {
  ErrorKind kind = ErrorKind::Other;
  std::string message;

  // The message after ": " when there is one, for the end of a line.
  std::string Suffix() const { return message.empty() ? std::string() : ": " + message; }
};

// What an operation that can fail gives back: its value, or why it failed.
// There is no conversion to bool, so a result is never read the wrong way
// round (some readers once returned true on failure); callers ask ok().
// The type is [[nodiscard]], so no failure is dropped unseen.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit

  bool ok() const { return state_.index() == 0; }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  // Only for a failed result.
  const Error& error() const { return std::get<1>(state_); }
  ErrorKind kind() const { return error().kind; }

 private:
  std::variant<T, Error> state_;
};

// The result of an operation that gives nothing back but can fail.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT: implicit

  bool ok() const { return !failed_; }
  // Only for a failed result.
  const Error& error() const { return error_; }
  ErrorKind kind() const { return error_.kind; }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

inline Status Ok() {
  return Status();
}

}  // namespace tulm
