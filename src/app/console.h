#pragma once

#include <string>
#include <string_view>

#include "types/pstring.h"
#include "types/result.h"

namespace tulm {

// Where the driver's lines go: the console, the status line and the log of
// --log. The program writes through the platform's console; a test reads
// what a run said from a recording one.
class Console {
 public:
  Console() = default;
  virtual ~Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // A line (a newline is added) or raw text, also into the log; on a
  // thread with a buffer set (SetThreadBuffer), into that buffer instead.
  virtual void WriteLine(std::string_view text) = 0;
  virtual void WriteText(std::string_view text) = 0;
  // The line on standard error too, for a script that reads only that.
  virtual void WriteErrorLine(std::string_view text) = 0;
  // The status line at the bottom of a terminal; "" takes it away.
  virtual void SetStatusLine(std::string_view text) = 0;
  // Whole lines into the log only.
  virtual void LogText(std::string_view text) = 0;
  // Opens the log of --log; Ok when it is open.
  [[nodiscard]] virtual Status OpenLog(const PString& path) = 0;
  // Whether someone watches: only then is there a status line.
  virtual bool IsTerminal() = 0;
  // Sends everything written so far on its way.
  virtual void Flush() = 0;
  // Sends this thread's lines into buffer (nullptr: to the console again),
  // so a job's lines can be printed later, whole and in walk order.
  virtual void SetThreadBuffer(std::string* buffer) = 0;
};

// The program's console: platform::WriteLine and its kin.
class PlatformConsole final : public Console {
 public:
  void WriteLine(std::string_view text) override;
  void WriteText(std::string_view text) override;
  void WriteErrorLine(std::string_view text) override;
  void SetStatusLine(std::string_view text) override;
  void LogText(std::string_view text) override;
  [[nodiscard]] Status OpenLog(const PString& path) override;
  bool IsTerminal() override;
  void Flush() override;
  void SetThreadBuffer(std::string* buffer) override;
};

}  // namespace tulm
