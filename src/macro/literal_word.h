#pragma once

#include <string>
#include <string_view>

#include "macro/macro_engine.h"
#include "types/pstring.h"

namespace tulm {

// Defines `name` as a word that comes from outside (a file or folder name,
// already quoted for the interpreter when it needed it) and expands `text`
// with it. The word enters as written: function calls inside it are
// escaped. When the word is quoted, a function of the text that cut or
// changed it could open its quotes and let the rest of the name run as
// commands, so every quoted word the define put in must still stand whole
// after the functions ran. False when the text was cut or a quoted word was
// broken; `text` is then empty.
[[nodiscard]] bool ExpandWithWord(MacroEngine& engine, std::string_view name,
                                  const std::string& word, bool quoted, PString& text);

}  // namespace tulm
