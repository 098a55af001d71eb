#pragma once

// Every operating-system operation the program uses. Nothing outside
// src/platform includes a system header; each build implements this file
// in one source per concern (posix_*.cpp, win32_*.cpp, the same names on
// both), and platform_common.cpp holds what is the same on both. Only
// standard types cross this interface.

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/pstring.h"
#include "types/result.h"

namespace tulm::platform {

// ---- Traits of the build ----------------------------------------------

// The path separator and whether names differ by case.
char PathSeparator();
bool DrivesInPaths();
bool CaseSensitiveNames();
// Whether files carry permission bits, owners and groups (POSIX), which
// File::TakeAccess gives, rather than attributes (Windows), which
// RestoreAttributes gives.
bool FilesHaveModes();

// A file name in upper case by the rules of the build's file systems:
// Windows upper-cases every letter as its file systems compare names
// (UTF-8 in and out); POSIX only the Latin letters, as the bytes of other
// UTF-8 characters must stay whole.
std::string UpperName(std::string_view name);
// Whether two names (or extensions) are one ignoring case, by the same
// rules: Windows compares them as its file systems do (CompareStringOrdinal),
// POSIX folds only the Latin letters.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

// Quotes a word for the command interpreter when it holds a character the
// interpreter treats specially; a plain word comes back unchanged. On POSIX
// the quoted form is a single-quoted word with ' written as '\''; on Windows
// a double-quoted word for cmd.exe in which no character starts a command or
// expands a variable.
std::string QuoteArgument(std::string_view word);

// ---- Errors -------------------------------------------------------------

// Every call here that can fail for a reason its caller tells apart or
// tells the user returns a Status or a Result: the Error holds the kind and
// the system's own words ("Read-only file system", "No space left on
// device"), without a closing period, taken at the failure itself. A
// refusal the program makes itself (a read-only file not opened for
// writing) carries the words the system uses for that refusal.

// The system's own words for why this thread's last failed call failed,
// as above; "" when it has none. Only for the calls that give a count or a
// plain false (File::Read, File::Write, File::Size, SaveAttributes): asked
// for at once after the failure, before anything else can change the
// answer.
std::string LastErrorText();

// ---- Attributes ---------------------------------------------------------

inline constexpr std::uint8_t kAttrReadOnly = 0x01;
inline constexpr std::uint8_t kAttrHidden = 0x02;
inline constexpr std::uint8_t kAttrSystem = 0x04;
inline constexpr std::uint8_t kAttrVolume = 0x08;
inline constexpr std::uint8_t kAttrFolder = 0x10;
inline constexpr std::uint8_t kAttrArchive = 0x20;
inline constexpr std::uint8_t kAttrAny = 0x3F;

// Reads the attribute byte of a file or folder by name (following links).
// Folder 0x10 = a directory; read-only = owner-write bit clear; hidden = the
// name begins with "."; archive = every non-folder.
[[nodiscard]] Result<std::uint8_t> GetAttributes(const PString& path);
// Sets the read-only state from the byte: set clears every write bit;
// clear adds the owner's write bit (for a folder also read and search, so
// its owner can change what is in it). The other bits have no POSIX
// counterpart and are ignored.
[[nodiscard]] Status SetAttributes(const PString& path, std::uint8_t attr);

// The exact permission state of one file, saved and restored as a whole.
struct SavedAttributes {
  bool valid = false;
  std::uint32_t bits = 0;
};
SavedAttributes SaveAttributes(const PString& path);
[[nodiscard]] Status RestoreAttributes(const PString& path, const SavedAttributes& saved);

// Which file a name leads to (device and file number); two names with equal
// ids are one file. With followLinks false a link is identified itself.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend auto operator<=>(const FileId&, const FileId&) = default;
};
[[nodiscard]] bool GetFileId(const PString& path, bool followLinks, FileId& id);

// Who may do what with a file: its permission bits, owner and group (links
// followed). Where files have none of these (Windows), valid with zeros.
struct FileAccess {
  bool valid = false;
  std::uint32_t mode = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
};
[[nodiscard]] Result<FileAccess> GetFileAccess(const PString& path);

// ---- File times --------------------------------------------------------

// An opaque modification stamp; never taken apart by the callers.
struct FileTime {
  std::int64_t sec = 0;
  std::int64_t nsec = 0;
  friend bool operator==(const FileTime&, const FileTime&) = default;
};

// The current time as a stamp of the same clock; whole seconds of two
// stamps may be subtracted to tell an age.
FileTime CurrentFileTime();

// Which file stands under a name and how it was last written: equal
// versions mean no one has replaced or written it in between. Not followed
// through links.
struct FileVersion {
  FileId id;
  std::uint64_t size = 0;
  FileTime time;
  friend bool operator==(const FileVersion&, const FileVersion&) = default;
};
[[nodiscard]] bool GetFileVersion(const PString& path, FileVersion& version);

// ---- Directory search ---------------------------------------------------

struct DirEntry {
  PString name;
  std::uint8_t attr = 0;
  std::uint64_t size = 0;
  FileTime time;
  bool isLink = false;  // a symbolic link; attr describes the link itself
  // A FIFO, socket or device node: reported as a non-folder entry, but no
  // file to read.
  bool isSpecial = false;
  // A regular file, as the listing showed it (or, where the listing tells
  // no types, a look at the entry); it may have been replaced since.
  bool isRegular = false;
  FileId id;  // the entry itself, links not followed
};

// Entries of one folder whose names match a DOS-style pattern
// (case-insensitive; "*" any run, dots included; "?" one character; "*.*"
// every name). "." and ".." are reported inside folders. A symbolic link is
// reported as a non-folder entry with isLink set, so no caller walks into
// one by mistake.
class DirSearch {
 public:
  DirSearch();
  ~DirSearch();
  DirSearch(DirSearch&&) noexcept;
  DirSearch& operator=(DirSearch&&) noexcept;
  DirSearch(const DirSearch&) = delete;
  DirSearch& operator=(const DirSearch&) = delete;

  // pathPattern is a folder part plus a name pattern ("dir/*.arj"; a bare
  // pattern searches the current folder). Gives the first entry whose
  // attributes fit attrMask (folders only when the mask allows them), or
  // fails: with ErrorKind::NoMoreEntries when there is none (more), with
  // another kind when the folder could not be read.
  [[nodiscard]] Status First(const PString& pathPattern, std::uint8_t attrMask, DirEntry& entry);
  // As First, but where the file system tells an entry's type in the folder
  // listing itself, only name and type are filled in (folder, link, special
  // or regular file, archive for anything but a folder; hidden by the name)
  // without reading the entry's own details: size, time and id stay 0 and
  // read-only is not told. For walks that only need to know what to enter
  // and what to look at.
  [[nodiscard]] Status FirstTypesOnly(const PString& pathPattern, std::uint8_t attrMask,
                                      DirEntry& entry);
  [[nodiscard]] Status Next(DirEntry& entry);
  void Close();

  // A name longer than a PString holds is never given as an entry, as no
  // path can name it. Those the pattern matched (links left out) are kept
  // here until the next search starts, so that a walk can say what it
  // could not look at instead of passing it over unseen.
  struct LongName {
    std::string name;
    bool folder = false;
  };
  const std::vector<LongName>& LongNames() const { return longNames_; }

 private:
  Status Start(const PString& pathPattern, std::uint8_t attrMask, bool typesOnly, DirEntry& entry);

  struct State;
  std::unique_ptr<State> state_;
  std::vector<LongName> longNames_;
};

// Takes a file's bytes a piece at a time.
using ChunkSink = std::function<void(std::string_view)>;

// One entry below the root of a tree walk.
struct TreeEntry {
  enum class Kind { File, Folder, Link, Special };
  std::string path;  // relative to the root, "/"-separated, of any length
  Kind kind = Kind::File;
  std::uint64_t size = 0;  // of a regular file
  FileId id;
  // The modification time in whole seconds since 1970-01-01 00:00:00, in
  // UTC and on the local clock of that moment.
  std::int64_t utcTime = 0;
  std::int64_t localTime = 0;
  // The Unix permission bits, where the system has them, as found.
  bool hasMode = false;
  std::uint32_t mode = 0;
  // A file its owner could not read that the walk gave owner read.
  bool grantedRead = false;
  // For a regular file, during the visit only: hands its bytes to the sink
  // and says whether it read them all (false too when the entry is no
  // longer a regular file). Nothing else of the walk opens a file.
  std::function<bool(const ChunkSink&)> readContents;
};

// Walks every entry below root, depth first, never following a link (nor
// opening anything but folders), and hands each to visit. With grantOwner,
// a folder (root included) whose owner lacks read, write or search gets
// them before it is entered, and a regular file its owner may not read gets
// read (grantedRead). False when a folder could not be read: the walk then
// saw only part of the tree.
[[nodiscard]] bool WalkTree(const PString& root, bool grantOwner,
                            const std::function<void(const TreeEntry&)>& visit);

// Sets the modification time of the folder at relative ("/"-separated, of
// any length) below root, in whole seconds since 1970 in UTC. No link is
// followed on the way. False when it could not be set.
[[nodiscard]] bool SetFolderTime(const PString& root, std::string_view relative,
                                 std::int64_t utcSeconds);

// The UTC time of a moment given in seconds since 1970 on the local clock,
// by the rules of that date.
std::int64_t LocalToUtc(std::int64_t localSeconds);

// True when the DOS-style pattern matches the name (case-insensitive).
bool MatchPattern(std::string_view pattern, std::string_view name);

// ---- Files --------------------------------------------------------------

enum class OpenMode {
  Read,       // existing file, read only
  ReadEntry,  // the same, but a link is refused instead of followed
  // As ReadEntry, for an entry that a folder listing has just shown as a
  // regular file (DirEntry::isRegular): the look at the name before the
  // open, which keeps device nodes from being opened at all, is spared.
  // What the open finds is still checked; see File::Open.
  ReadListedFile,
  ReadWrite,  // existing file, read and write
  Create,     // create or empty
  // Create; fails when the name exists (also as a link). The file is its
  // owner's alone until given another mode: every such file is a temporary
  // one that gets its final mode before it is renamed into place.
  CreateNew,
  // Create when missing, else open an existing regular file for writing at
  // its end (every write lands there, also beside another writer).
  Append,
};

class File {
 public:
  File();
  ~File();
  File(File&&) noexcept;
  File& operator=(File&&) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  [[nodiscard]] Status Open(const PString& path, OpenMode mode);
  bool IsOpen() const;
  // Bytes read or written, -1 on error.
  [[nodiscard]] std::int64_t Read(void* buf, std::size_t count);
  [[nodiscard]] std::int64_t Write(const void* buf, std::size_t count);
  [[nodiscard]] Status Seek(std::int64_t pos);
  std::int64_t Position() const;
  // Size and time; for a file opened to read, those it had when opened.
  std::int64_t Size() const;
  [[nodiscard]] Result<FileTime> GetTime() const;
  [[nodiscard]] Status SetTime(const FileTime& time);
  // Flushes the data to the disk (used before a file is renamed into place).
  [[nodiscard]] Status Sync();
  // Which file is open (device and file number).
  [[nodiscard]] Result<FileId> GetId() const;
  // Gives the file like's owner and group where the system allows it (as
  // root), then like's permission bits, less the group's where the group
  // stays another. Ok when the file now lets nobody do more than like
  // does; AccessDenied when it could not be made that private. Where files
  // have no owners or modes (Windows), Ok.
  [[nodiscard]] Status TakeAccess(const FileAccess& like);
  [[nodiscard]] Status Close();

 private:
  int fd_ = -1;
  // Read at the open of a file opened to read, so asking costs nothing.
  bool known_ = false;
  std::int64_t size_ = 0;
  FileTime time_;
};

// An advisory lock on one file, shared by every process that asks for it
// (locks between two threads of one program conflict too). Released when the
// object goes. Another program that does not ask is not held back.
class FileLock {
 public:
  enum class Result {
    Locked,   // the lock is held, on the file the path names now
    Busy,     // another holder has it (only when not waiting)
    Missing,  // the path names no file (any more)
    Failed,   // the file cannot be opened or locked here
    // The wait ended because the run was told to end (InterruptSignal);
    // the lock is not held.
    Interrupted,
  };
  // How long each round of a wait for a holder lasts.
  static constexpr unsigned kLockRoundMs = 20;

  FileLock();
  ~FileLock();
  FileLock(FileLock&&) noexcept;
  FileLock& operator=(FileLock&&) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Takes the lock on the file path names, waiting for a holder when wait
  // is set. A file that was renamed over or erased while the lock was being
  // taken is looked up again, so the lock always guards the file that
  // stands under the name.
  [[nodiscard]] Result Lock(const PString& path, bool wait);
  bool Held() const { return fd_ >= 0; }
  void Release();

 private:
  int fd_ = -1;
};

// ---- Names --------------------------------------------------------------

// Deletes a file (or a symbolic link). A read-only file is refused.
[[nodiscard]] Status EraseFile(const PString& path);
// Deletes a file (or a symbolic link, never what it points to) even when
// it is read-only: for what this program unpacked itself, where a deletion
// asked for must not be skipped. A folder is refused.
[[nodiscard]] Status EraseUnpackedFile(const PString& path);
// Renames; an existing destination is replaced atomically, a read-only one
// is not replaced. NotSameDevice when the two are on different file
// systems.
[[nodiscard]] Status RenameFile(const PString& from, const PString& to);
// Renames only when nothing stands under the destination, in one step, so
// two programs putting a file under one name cannot both succeed: Exists
// when something does. On a file system without hard links the check and
// the rename are two steps.
[[nodiscard]] Status RenameNoReplace(const PString& from, const PString& to);
[[nodiscard]] Status MakeFolder(const PString& path);
// Makes a folder that only its owner may list and enter (mode 700), so what
// is unpacked into it cannot be read by others whatever its own modes.
[[nodiscard]] Status MakePrivateFolder(const PString& path);
// Flushes a folder's own entries (names made, renamed, erased in it) to the
// disk. Ok also where the file system has no such flush for folders (some
// network file systems): there only the files' own flushes hold. Windows
// needs none: every rename there is written through.
[[nodiscard]] Status SyncFolder(const PString& folder);
// Removes an empty folder.
[[nodiscard]] Status RemoveFolder(const PString& path);
// Removes everything in a folder: its files and links, and with recurse its
// subfolders with all they hold (without, subfolders stay); then the
// folder itself unless keepFolder. Works relative to open folders, so no
// path length limits it, and never follows a link: a link, also one given
// as path, is removed itself (a link given with keepFolder is left). Read-
// only folders are made writable first. False when anything stayed.
[[nodiscard]] bool RemoveFolderTree(const PString& path, bool recurse, bool keepFolder);
// True for a symbolic link (not followed).
bool IsLink(const PString& path);
// True for a regular file, a link not followed: a folder, a link, a FIFO, a
// socket or a device node is none.
bool IsRegularFile(const PString& path);
// The real path with every link resolved; false when it does not exist.
[[nodiscard]] bool RealPath(const PString& path, PString& out);

// ---- Folders -------------------------------------------------------------

// The current folder, absolute, without a trailing separator except for the
// root; "" when it does not fit in a PString (a cut path names another
// folder).
PString GetCurrentFolder();
[[nodiscard]] Status ChangeFolder(const PString& path);
// Absolute from the current folder, "." and ".." resolved in the text,
// links not resolved. A trailing separator is kept. "" when the result does
// not fit in a PString.
PString ExpandPath(const PString& path);

// ---- Environment and processes ---------------------------------------------

// The value of a variable, "" when unset.
std::string GetEnv(const char* name);
// Whether the program runs with the system's highest rights (root), so
// that a file another user can write must not steer it.
bool PrivilegedUser();

// How a started command ended.
enum class RunStatus {
  Exited,      // ran and exited; exitCode holds its code
  Signaled,    // ended by a signal (signal holds it)
  TimedOut,    // the time limit was reached and its process group ended
  NotStarted,  // the program or the interpreter could not be started
  NoFolder,    // the folder to start it in could not be opened
  Overflowed,  // ran, but wrote more to its captured output than allowed
};

struct RunResult {
  RunStatus status = RunStatus::NotStarted;
  int exitCode = 0;
  int signal = 0;
  // The code the interpreter would have given: the exit code; 128 + signal
  // for a program it started that a signal ended, 127 for one it could not
  // find, 126 for one it could not run; 255 when the interpreter itself was
  // killed or could not start, and for a time limit or a missing folder.
  int code = 255;
  // Started directly, without the interpreter.
  bool direct = false;
};

struct RunOptions {
  // Start the command in this folder; "" keeps the current one. The
  // program's own current folder never changes.
  std::string folder;
  // 0: no limit. Otherwise, once the limit is reached the command's process
  // group gets SIGTERM, and SIGKILL killGraceMs later.
  unsigned timeLimitMs = 0;
  unsigned killGraceMs = 3000;
  // Standard output and error appended to this file (created when missing);
  // "" leaves both on the console.
  std::string outputFile;
  // When set, what the command writes to its standard output is collected
  // here instead (its error output stays where outputFile puts it). Past
  // captureLimit bytes the rest is read and dropped, and the result says
  // Overflowed.
  std::string* capturedOutput = nullptr;
  std::size_t captureLimit = std::size_t{64} << 20;
};

// A time limit in seconds as RunOptions takes it; a limit longer than
// the field holds (some 49 days) becomes the longest it does.
inline unsigned SecondsToMs(std::uint32_t seconds) {
  const std::uint64_t ms = std::uint64_t{seconds} * 1000u;
  return ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned>(ms);
}

// Runs a parameter text that begins with " /C " (see RunInterpreter) in its
// own process group, with default signal handling and an empty signal
// mask, and waits for it. When no $COMSPEC is set and the command is plain
// words (see SplitPlainCommand) whose first is not a word the shell runs
// itself, the program is started directly, searched on PATH as the shell
// would; anything else goes through the interpreter. An interrupt recorded
// by the handlers below is passed on to the command's process group, which
// is killed if it is still there a grace time later. The console is
// flushed first so lines stay in order.
[[nodiscard]] RunResult RunCommand(std::string_view params, const RunOptions& options = {});

// How many commands may run at once (one per job, and the main thread's):
// the interrupt handlers keep track of that many, so no more jobs than
// this less one may ever run.
inline constexpr int kMaxRunningCommands = 272;

// Ends every command now running (its process group gets SIGTERM), as a
// run that is about to end fatally must not leave them behind; from then
// on no command starts (RunCommand gives NotStarted), and one that a worker
// started in the same moment is ended by its own wait.
void EndRunningCommands();

// RunCommand's code: the interpreter ($COMSPEC when set and non-empty, else
// /bin/sh) gets "-c" and the rest of the text after " /C " as one argument.
// 255 when it was killed by a signal or could not be started.
[[nodiscard]] int RunInterpreter(std::string_view params);

// Splits a command into the words the shell would pass when it holds only
// words of A-Z a-z 0-9 _ . / : % + , = @ - and single-quoted parts as
// QuoteArgument writes them ('...' and \'), separated by spaces. False for
// anything else (redirections, ";", "$", globs, double quotes, tabs, an
// empty command), which only the interpreter can run as meant.
[[nodiscard]] bool SplitPlainCommand(std::string_view command, std::vector<std::string>& words);

// The switch that begins every parameter text handed to RunInterpreter.
inline constexpr std::string_view kInterpreterSwitch = " /C ";

// ---- Date and time ------------------------------------------------------------

struct DateTime {
  std::uint16_t year = 0, month = 0, day = 0, dayOfWeek = 0;
  std::uint16_t hour = 0, minute = 0, second = 0, hundredths = 0;
};
DateTime Now();
// Tests pin the clock; std::nullopt returns to the real one.
void SetClockForTesting(std::optional<DateTime> fixed);
void Delay(unsigned milliseconds);

// ---- Command line and console --------------------------------------------------

void SetCommandLine(int argc, char** argv);
// This process's id; runs started at the same moment tell their names apart
// by it.
std::uint32_t ProcessId();
// Parameters without the program; ParamStr(0) is the real path of the
// executable (links resolved), so files beside it are found.
int ParamCount();
PString ParamStr(int index);
// The whole parameter, so a caller can tell one that a PString would cut.
std::string ParamText(int index);

// Writes a line (a newline is added) or raw text to the console; safe from
// several threads at once, a line never mixed into another. On a thread that
// has a console buffer set, the text goes into that buffer instead.
void WriteLine(std::string_view text);
void WriteText(std::string_view text);
// The text with its control characters escaped as WriteLine shows them
// ("\n", "\x1b").
std::string Printable(std::string_view text);
void FlushConsole();
// Writes a line to standard error too, for a script that reads only that;
// nothing where standard error goes where standard output goes (the same
// terminal, file or pipe), which has the line already.
void WriteErrorLine(std::string_view text);
// Sends this thread's console text into buffer (nullptr: to the console
// again), so the lines of work done on the side can be printed later, whole.
// The output of the commands this thread starts then goes there too.
void SetThreadConsoleBuffer(std::string* buffer);
// Sends what the commands this thread starts write (standard output and
// error) into buffer; nullptr: where this thread's console text goes. So
// an archiver's words can be shown with its archive's mistake only.
void SetThreadCommandOutput(std::string* buffer);
// Whether standard output is a terminal (a console window on Windows).
bool OutputIsTerminal();
// The columns of that terminal; 80 when it does not say.
int TerminalColumns();
// A status line at the bottom of the terminal (what is under way), written
// in place: every line written to the console takes it away first and puts
// it back after itself. "" takes it away. Nothing where standard output is
// no terminal. Safe from any thread.
void SetStatusLine(std::string_view text);

// Appends every line written with WriteLine from now on to the file, each
// after the time it was written, and whatever LogText is given. Ok when
// the file is open.
[[nodiscard]] Status OpenLog(const PString& path);
// Appends text (whole lines) to the log only, each line after the time.
void LogText(std::string_view text);
// With echo on, every command is told as a line ("run: command") before it
// starts.
void SetCommandEcho(bool echo);

[[noreturn]] void ExitProgram(int code);

// For fault handlers, which may run after damage to memory: writes straight
// to the console (no buffer, no lock) and ends at once, running nothing
// else.
void WriteRaw(std::string_view text);
[[noreturn]] void ExitNow(int code);

// ---- Interruption --------------------------------------------------------------

// Catches the signals that end a run: SIGHUP (a closed terminal), SIGINT
// (Ctrl-C), SIGQUIT and SIGTERM. The first one is only recorded and
// InterruptSignal() returns it; a second one ends the program at once with
// 128 + signal number. SIGPIPE is ignored (children get it back): a console
// that is gone shows as a failed write instead.
void InstallInterruptHandlers();
// The signal recorded, 0 when none came. A console write that failed
// because nobody reads the console any more counts as SIGPIPE.
int InterruptSignal();
// True once a console write has failed (for any reason): the run cannot
// tell the user anything more and must end.
bool ConsoleFailed();
// Ends the program by the signal's default action, so the caller sees how
// it ended; exits with 128 + the signal where that does not end it. No
// core file is written.
[[noreturn]] void EndBySignal(int sig);

// Turns an arithmetic fault into run-time error 200 and an invalid memory
// access into run-time error 216: `report` is called with that number and
// must end the program (the run-time error report, then that exit code).
// It runs inside the signal handler, perhaps after damage to the heap, so
// it may only write (WriteRaw) and end (ExitNow): no stdio, no exit().
using FaultReport = void (*)(int runErrorCode);
void InstallFaultHandlers(FaultReport report);

// Gives each standard descriptor that was closed at start (`tulm 2>&-`)
// the null device, so that no file the program opens takes its number and
// receives what children write there. Nothing to do on Windows, whose
// handles have no such numbers.
void OpenMissingStandardDescriptors();

// ---- Code pages ---------------------------------------------------------

// Texts written in a DOS or Windows code page, named by its number (866,
// 437, 1251), beside the program's UTF-8. Only pages that keep ASCII as it
// is are taken: names of plain letters and digits read the same in all of
// them.
[[nodiscard]] bool CodePageKnown(int codePage);
// Bytes of codePage as UTF-8; false when they are not text of that page.
[[nodiscard]] bool FromCodePage(int codePage, std::string_view bytes, std::string& utf8);
// UTF-8 as bytes of codePage; false when the text holds a character the
// page lacks (nothing is put in its place).
[[nodiscard]] bool ToCodePage(int codePage, std::string_view utf8, std::string& bytes);

}  // namespace tulm::platform
