#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/converter_app.h"
#include "types/pstring.h"

namespace tulm {

// Seconds an archiver or scan command may run when the control file does
// not say.
inline constexpr std::int32_t kDefaultTimeout = 3600;

// What the control file sets, as the driver keeps it.
struct ControlSettings {
  bool Recurse = false;
  bool Nested = false;
  bool KeepTime = false;
  bool StopOnError = false;
  bool KillExist = false;
  bool Verify = true;
  std::int32_t MinAge = 0;
  std::int32_t Timeout = kDefaultTimeout;
  // Archives converted at once; 0 stands for one per processor core.
  int Jobs = 1;
  // The code page description files are written in; 0: none (names match
  // by their bytes only).
  int ListCodePage = 0;
  PString ArchivesFile;
  SortedStringList AddFiles;
  SortedStringList DeleteFiles;
  SortedStringList ScanCommands;
  SortedStringList FileListNames;
  std::vector<std::int32_t> WrongLines;  // line numbers, in the reader's order
  // The first line whose value cannot be used for a key that guards data
  // (MinAge, Timeout, Verify, KillExist, ListCodePage), and that key; the run must not
  // start. 0 and "" when there is none.
  std::int32_t UnusableLine = 0;
  std::string UnusableKey;
};

enum class ControlFileResult { Read, NotFound, CannotLoad };

// tulm.ctl beside the program.
PString ControlFilePath(const PString& programPath);

// The control file a run uses: the one given with --config (configSwitch);
// else the first that exists of $TULM_CONFIG, $XDG_CONFIG_HOME/tulm/tulm.ctl
// (~/.config/tulm/tulm.ctl without it) and tulm.ctl beside the program
// (the last one also when it does not exist). Run as root, the places the
// environment or the home folder name are taken only for a file owned by
// root that no one else may write: a user's file must not run commands as
// root. Each such file passed over is named in passedOver.
struct ControlFileChoice {
  PString path;
  bool fromSwitch = false;
  std::vector<std::string> passedOver;
};
ControlFileChoice ChooseControlFile(const std::string& configSwitch, const PString& programPath);

// Reads the control file at path. A bare Archives name is taken from the
// program's folder. The list settings keep their case where file names are
// case sensitive and are upper-cased elsewhere.
[[nodiscard]] ControlFileResult ReadControlSettings(const PString& path, const PString& programPath,
                                                    ControlSettings& settings);

}  // namespace tulm
