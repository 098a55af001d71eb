#pragma once

#include <cstdint>
#include <memory>

#include "types/heap_str.h"
#include "types/object_list.h"
#include "types/pstring.h"
#include "util/long_text.h"
#include "util/strings.h"

namespace tulm {

class MacroEngine;

// A built-in function: receives its argument text and leaves its result
// there.
using MacroCallback = void (*)(PString& arg, MacroEngine& engine);

struct MacroDefine {
  virtual ~MacroDefine() = default;
  HeapStr Name;
  HeapStr Value;
};

struct MacroFunction {
  virtual ~MacroFunction() = default;
  HeapStr Name;
  MacroCallback Callback = nullptr;
};

class MacroFunctionTable {
 public:
  virtual ~MacroFunctionTable() = default;
  // Replaces the callback of a function of that name, or appends one.
  void RegisterFunction(const PString& name, MacroCallback callback);
  const ObjectList<MacroFunction>& Items() const { return items_; }

 private:
  ObjectList<MacroFunction> items_{16};
};

// Replaces defines and expands built-in function calls in command lines and
// control-file lines. Every engine starts with the built-in functions and
// the date macros of one clock reading taken when it is made.
class MacroEngine {
 public:
  MacroEngine();
  virtual ~MacroEngine();
  MacroEngine(const MacroEngine&) = delete;
  MacroEngine& operator=(const MacroEngine&) = delete;

  // Defines a name or replaces its value in place (names ignore case).
  void Define(const PString& name, const PString& value);
  // Expands the text; the result is cut to 255 characters.
  void Expand(PString& text);
  // The same, and tells whether the whole expansion fitted: false when it
  // was cut, or when it was stopped before its end (a long text that reached
  // its limit, or function results that kept bringing in new calls). Callers
  // that run the text as a command refuse it then.
  [[nodiscard]] bool ExpandChecked(PString& text);
  void ExpandText(LongText& text);
  void ReplaceDefine(LongText& text, const MacroDefine& define);
  // Expands the calls, the rightmost first. A call without its closing brace
  // takes the rest of the text as its argument, and its result replaces the
  // call through the end of the text.
  void ExpandFunctions(LongText& text);
  void RegisterFunction(const PString& name, MacroCallback callback) {
    Functions->RegisterFunction(name, callback);
  }

  std::unique_ptr<ObjectList<MacroDefine>> Defines;
  std::unique_ptr<MacroFunctionTable> Functions;
  bool FunctionsEnabled = true;

  // Calls that function results may bring into one text beyond those it held
  // at the start; a result that keeps calling itself stops there.
  static constexpr std::int32_t kMaxBroughtInCalls = 256;

 private:
  // Set when an expansion was cut or stopped before its end.
  bool incomplete_ = false;
};

}  // namespace tulm
