#pragma once

// A runnable tulm in a temporary tree, with one shell-script archiver that
// stands in for every type. An archive of type T is the line "TFAKE" followed
// by a tar stream of its files. Tests change what the archiver does through
// hook scripts: bin/hook-<TYPE>-<x|a|t> runs first with the archive's path;
// exit 0 goes on with the real work, exit 100 ends the operation with
// success without doing it, any other code ends it with that code.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace tulm::test {

using FileMap = std::map<std::string, std::string>;

inline constexpr char kBanner[] = "Dorsk's archive converter v0.4";

// A run's closing summary line: "N converted, N mistake(s), N passed
// over; N -> N bytes; N s", the byte counts with thousands separators; with
// ", N description file(s) not written back" (or report lines) after the
// counts, and "; inside archives: " and the nested runs' counts before the
// seconds.
inline bool IsSummaryLine(const std::string& line) {
  static const std::regex summary(
      "(?:[0-9]+ converted, [0-9]+ mistakes?, [0-9]+ passed over"
      "(?:, [0-9]+ description files? not written back)?"
      "(?:, [0-9]+ report lines? not written)?)"
      "; [0-9,]+ -> [0-9,]+ bytes"
      "(?:; inside archives: [0-9]+ converted, [0-9]+ mistakes?, [0-9]+ passed over"
      "(?:, [0-9]+ description files? not written back)?"
      "(?:, [0-9]+ report lines? not written)?)?"
      "(?:; [0-9,]+ s)?");
  return std::regex_match(line, summary);
}

// The summary line that ends the output, "" when there is none, without
// the seconds the run took (which no test can know).
inline std::string SummaryOf(const std::string& output) {
  std::string text = output;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::string last = text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
  if (!IsSummaryLine(last)) return "";
  static const std::regex seconds("; [0-9,]+ s$");
  return std::regex_replace(last, seconds, "");
}

// The lines of the program's output without the banner and without the
// summary line at its end and the "failed:" lines above it, which the
// summary's own tests check.
inline std::vector<std::string> OutputLines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  std::vector<bool> drop(lines.size(), false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != kBanner) continue;
    if (i > 0 && lines[i - 1].empty()) drop[i - 1] = true;
    drop[i] = true;
    if (i + 1 < lines.size()) drop[i + 1] = true;
    if (i + 2 < lines.size() && lines[i + 2].empty()) drop[i + 2] = true;
  }
  if (!lines.empty() && IsSummaryLine(lines.back())) {
    drop.back() = true;
    for (std::size_t i = lines.size() - 1; i > 0 && lines[i - 1].rfind("failed: ", 0) == 0; --i)
      drop[i - 1] = true;
  }
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (!drop[i]) kept.push_back(lines[i]);
  return kept;
}

inline std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// The same tests run with several jobs when TULM_TEST_JOBS says how many:
// the output and the files must be exactly those of one job.
inline std::string JobsLine() {
  const char* jobs = std::getenv("TULM_TEST_JOBS");
  return jobs && *jobs ? std::string("Jobs ") + jobs + "\n" : std::string();
}

class PipelineTest : public ::testing::Test {
 protected:
  // The types ZIP (the target) and ARJ, both run by bin/fakearc.
  std::string IniText() const {
    std::string arc = (bin_ / "fakearc").string();
    std::string ini;
    for (const char* type : {"ZIP", "ARJ"}) {
      std::string t = type;
      std::string hex = t == "ZIP" ? "5A495046414B450A" : "41524A46414B450A";
      ini += "[" + t + "]\nextension=" + t + "\nident=0," + hex + "\nextract=" + arc + " " + t +
             " x @ArcName\nadd=" + arc + " " + t + " a @ArcName\ntest=" + arc + " " + t +
             " t @ArcName\n";
    }
    return ini + extraIni_;
  }

  // Lays out bin/ (program, control file, definitions, archiver) and data/.
  void Install(const std::string& ctlLines) {
    fs::create_directories(data_);
    // A test that sets its own number of jobs keeps it.
    bool ownJobs = ctlLines.rfind("Jobs ", 0) == 0 || ctlLines.find("\nJobs ") != std::string::npos;
    exe_ = InstallTulm(bin_, "Archives archives.ini\n" + ctlLines + (ownJobs ? "" : JobsLine()),
                       IniText());
    WriteScript(bin_ / "fakearc", R"sh(type=$1 op=$2 arc=$3
[ -n "$FAKE_LOG" ] && echo "$type $op $#" >> "$FAKE_LOG"
hook="$(dirname "$0")/hook-$type-$op"
if [ -x "$hook" ]; then
  "$hook" "$arc"
  rc=$?
  [ $rc = 100 ] && exit 0
  [ $rc != 0 ] && exit $rc
fi
case $op in
x) tail -c +9 "$arc" | tar -xf - ;;
a) name=$(basename "$arc")
   { printf '%sFAKE\n' "$type"; tar -cf - --exclude="./$name" . ; } > "$arc" ;;
t) [ "$(head -c 8 "$arc")" = "${type}FAKE" ] && tail -c +9 "$arc" | tar -tf - > /dev/null ;;
esac
)sh");
  }

  void Hook(const std::string& typeOp, const std::string& body) {
    WriteScript(bin_ / ("hook-" + typeOp), body);
  }

  // Writes an archive of the type holding the files; a value that begins
  // with "->" makes a symbolic link to the rest.
  void MakeArchive(const fs::path& archive, const std::string& type, const FileMap& files) {
    fs::path src = tmp_.path() / ("src" + std::to_string(++made_));
    fs::create_directories(src);
    for (const auto& [name, content] : files) {
      if (content.rfind("->", 0) == 0) {
        fs::create_directories((src / name).parent_path());
        MakeSymlink(content.substr(2), src / name);
      } else {
        WriteFile(src / name, content);
      }
    }
    fs::create_directories(archive.parent_path());
    CommandResult r =
        RunCommand("{ printf '" + type + "FAKE\\n'; tar -cf - -C " + ShellQuote(src.string()) +
                   " . ; } > " + ShellQuote(archive.string()));
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }

  // The type line and the files of an archive (links as "->target").
  std::string TypeOf(const fs::path& archive) const { return ReadFile(archive).substr(0, 8); }
  FileMap Contents(const fs::path& archive) {
    fs::path out = tmp_.path() / ("out" + std::to_string(++made_));
    fs::create_directories(out);
    CommandResult r = RunCommand("tail -c +9 " + ShellQuote(archive.string()) + " | tar -xf - -C " +
                                 ShellQuote(out.string()));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    FileMap files;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
      std::string rel = entry.path().lexically_relative(out).string();
      if (fs::is_symlink(fs::symlink_status(entry.path())))
        files[rel] = "->" + fs::read_symlink(entry.path()).string();
      else if (!fs::is_directory(entry.path()))
        files[rel] = ReadFile(entry.path());
    }
    return files;
  }

  // Runs the program in data/ with the parameters, each a separate word.
  CommandResult Run(const std::vector<std::string>& params, std::vector<std::string> env = {}) {
    std::string cmd = ShellQuote(exe_.string());
    for (const std::string& p : params) cmd += " " + ShellQuote(p);
    env.push_back("FAKE_LOG=" + (tmp_.path() / "archiver.log").string());
    return RunCommand(cmd, data_, env);
  }

  std::string ArchiverLog() const { return ReadFile(tmp_.path() / "archiver.log"); }

  // Work folders left in a folder.
  static std::vector<std::string> WorkFolders(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder))
      if (IsWorkFolderName(e.path().filename().string()))
        found.push_back(e.path().filename().string());
    return found;
  }

  std::string Folder() const { return data_.string(); }
  std::string InData(const std::string& name) const { return (data_ / name).string(); }

  // Sections added after ZIP and ARJ by the next Install.
  std::string extraIni_;
  ScopedTempDir tmp_;
  fs::path bin_ = tmp_.path() / "bin";
  fs::path data_ = tmp_.path() / "data";
  fs::path exe_;
  int made_ = 0;
};

}  // namespace tulm::test
