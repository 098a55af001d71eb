#pragma once

#include <cstdint>
#include <memory>

#include "macro/macro_engine.h"
#include "types/object_list.h"
#include "types/pstring.h"
#include "types/result.h"

namespace tulm {

struct ControlValue {
  virtual ~ControlValue() = default;
  PString Text;
  std::int32_t Line = 0;  // where in the file it stood
};

struct ControlKeyword {
  explicit ControlKeyword(const PString& name) : Name(name) {}
  virtual ~ControlKeyword() = default;
  PString Name;
  ObjectList<ControlValue> Values{16};
};

struct WrongLine {
  virtual ~WrongLine() = default;
  std::int32_t Number = 0;
};

// Reads a control file against the keywords registered beforehand: values
// per keyword in file order, "@Define" directives, macros in every line,
// and the numbers of the lines it cannot use (among them every line that
// does not fit in 255 characters, as read or once expanded).
class ControlFile {
 public:
  ControlFile();
  virtual ~ControlFile();
  void AddKeyword(const PString& name);
  // Fails (NotFound, Unreadable) when there is no such file or it cannot be
  // opened, or when no keyword is registered; nothing is changed then. A
  // second Load adds values.
  Status Load(const PString& fileName);
  std::int32_t ValueCount(std::int32_t keyword) const;
  PString GetValue(std::int32_t keyword, std::int32_t index) const;
  // The line number of that value, 0 when there is none; so a value the
  // caller cannot use can be reported like any wrong line.
  std::int32_t GetValueLine(std::int32_t keyword, std::int32_t index) const;
  std::int32_t BadLineCount() const;
  std::int32_t BadLineNumber(std::int32_t index) const;

 private:
  // Comment, blanks, macros, then directive, keyword or wrong line. A line
  // that was cut on reading, or whose expansion does not fit, is a wrong
  // line.
  void HandleLine(PString line, std::int32_t lineNumber, bool cut);
  void AddWrongLine(std::int32_t lineNumber);

  std::unique_ptr<ObjectList<ControlKeyword>> keywords_;
  std::unique_ptr<ObjectList<WrongLine>> wrongLines_;
  std::unique_ptr<MacroEngine> engine_;
};

}  // namespace tulm
