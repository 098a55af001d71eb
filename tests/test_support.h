#pragma once

// Helpers shared by every test program. This is the one test file that may
// use operating-system calls; tests themselves stay free of them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tulm::test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed at the end of
// the test unless the test failed (then it is kept and its path printed).
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;
  const fs::path& path() const { return path_; }
  // path() / rel as a string.
  std::string operator/(const std::string& rel) const { return (path_ / rel).string(); }

 private:
  fs::path path_;
};

// Writes bytes to a file, creating its folders.
void WriteFile(const fs::path& path, const std::string& bytes);
// The whole file, or "" when it cannot be read.
std::string ReadFile(const fs::path& path);
// Writes an executable shell script (a "#!/bin/sh" line is put first).
void WriteScript(const fs::path& path, const std::string& body);

// Permission bits, change time and links, for checks that the code under
// test left a file alone.
std::uint32_t FileMode(const fs::path& path);
void SetFileMode(const fs::path& path, std::uint32_t mode);
struct StatTimes {
  std::int64_t mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
  friend bool operator==(const StatTimes&, const StatTimes&) = default;
};
StatTimes GetTimes(const fs::path& path);
void SetMtime(const fs::path& path, std::int64_t sec, std::int64_t nsec = 0);
void MakeSymlink(const fs::path& target, const fs::path& link);
bool RunningAsRoot();
// Gives the file that owner (and group 0) and those permission bits;
// throws when it cannot. POSIX only; changing the owner needs root.
void SetOwnerAndMode(const fs::path& path, unsigned owner, unsigned mode);
// Takes the C library's lock on standard output and never gives it back,
// as a thread stopped in the middle of a write would.
void LockStandardOutput();

// Sets an environment variable (or unsets it, given nullptr) for the life
// of the object; the old state comes back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool hadValue_ = false;
  std::string oldValue_;
};

// Makes a file this program's standard input (on Windows an inheritable
// handle, as a console's or a redirection's is) for the life of the object.
class ScopedStdInput {
 public:
  explicit ScopedStdInput(const fs::path& file);
  ~ScopedStdInput();
  ScopedStdInput(const ScopedStdInput&) = delete;
  ScopedStdInput& operator=(const ScopedStdInput&) = delete;

 private:
#ifdef _WIN32
  void* old_ = nullptr;
  void* file_ = nullptr;
#else
  int old_ = -1;  // a copy of the descriptor standard input was
#endif
};

// Runs a command through /bin/sh in a folder, with extra environment
// settings ("NAME=value"), standard input closed, and a time limit in
// seconds; captures standard output and error together.
struct CommandResult {
  int exitCode = -1;   // 128 + signal when killed; -2 when timed out
  int signal = 0;      // the signal that ended it, 0 when it exited
  std::string output;  // standard output and error, interleaved
};
CommandResult RunCommand(const std::string& command, const fs::path& workDir = {},
                         const std::vector<std::string>& env = {}, int timeoutSeconds = 120);

// Runs a program (argv[0] its path, no shell) in a folder with extra
// environment settings, standard input closed, and its standard output on
// a pipe whose reader goes away: the test reads it until enough says so of
// what came so far (with no enough, the reader is gone before the program
// starts), closes it, and then runs afterClose. Nothing else holds the
// pipe's read end: the program inherits no descriptor but the three
// standard ones. output is what was read, then standard error. Killed
// after timeoutSeconds (exitCode -2), so a program that never notices
// cannot hang the test. POSIX only.
CommandResult RunWithReaderGone(const std::vector<std::string>& argv, const fs::path& workDir,
                                const std::vector<std::string>& env,
                                const std::function<bool(const std::string&)>& enough = {},
                                const std::function<void()>& afterClose = {},
                                int timeoutSeconds = 60);

// A named pipe that hook scripts wait on (`read go < "$GATE"`) until the
// test opens it: steps held at a known point without sleeping. Once open
// (or once the object goes), every hook waiting goes on and every later
// one passes straight through. POSIX only.
class ScopedGate {
 public:
  explicit ScopedGate(const fs::path& path);
  ~ScopedGate();
  ScopedGate(const ScopedGate&) = delete;
  ScopedGate& operator=(const ScopedGate&) = delete;
  const fs::path& path() const { return path_; }
  void Open();

 private:
  fs::path path_;
  int fd_ = -1;
};

// Single-quotes a word for /bin/sh.
std::string ShellQuote(const std::string& word);

// Whether the shell finds a program of that name.
bool HaveTool(const std::string& tool);

// A sorted list of the regular files and links under root, as relative
// paths ("sub/x.txt"); folders appear with a trailing "/".
std::vector<std::string> ListTree(const fs::path& root);

// Lays out a runnable tulm in dir: a copy of the built binary (the program
// finds its control file beside its real path, so a link would not do), a
// tulm.ctl with the given text and, when iniText is not empty, an
// archives.ini. Returns the path of the copy.
fs::path InstallTulm(const fs::path& dir, const std::string& ctlText,
                     const std::string& iniText = "");

// A work folder's name: eight lower-case hexadecimal digits and ".tmp".
bool IsWorkFolderName(const std::string& name);

#ifdef _WIN32
// A file this test process holds open through an inheritable handle, for
// the tests of what a started command inherits. Windows only.
class InheritableFile {
 public:
  explicit InheritableFile(const fs::path& path);
  ~InheritableFile();
  InheritableFile(const InheritableFile&) = delete;
  InheritableFile& operator=(const InheritableFile&) = delete;
  // The handle's value, as a child would see it had it inherited it.
  std::uintptr_t value() const { return value_; }

 private:
  std::uintptr_t value_ = 0;
};

// Whether a handle value names, in this process, an open file of that
// name. Windows only.
bool HandleNamesFile(std::uintptr_t value, const std::string& fileName);
#endif

// The running test program's own path.
fs::path OwnProgram();

// The built tulm binary and the source tree's data and fixtures folders.
// The environment variables TULM_BINARY and TULM_BUILD_DIR, when set, name
// another build's program and folder (scripts/test runs the end-to-end
// tests against the sanitizer build's tulm that way).
fs::path TulmBinary();
fs::path DataDir();
fs::path FixturesDir();
fs::path SourceDir();
fs::path BuildDir();

}  // namespace tulm::test
