#pragma once

// The output of a run as the portable tests compare it on every build.

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "test_support.h"

namespace tulm::test {

// The output's lines with the tree's own folder written as "<data>", a
// work folder's random name as "<work>", the separator as "/" and without
// the seconds that close the summary (which no test can know), in sorted
// order, as the order of a folder's names is the file system's and jobs
// finish in any order. Empty lines are left out.
inline std::vector<std::string> PortableLines(const std::string& output, const fs::path& data) {
  const std::string folder = data.string();
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (std::size_t at; (at = line.find(folder)) != std::string::npos;)
      line.replace(at, folder.size(), "<data>");
    for (char& c : line)
      if (c == platform::PathSeparator()) c = '/';
    line = std::regex_replace(line, std::regex(" bytes(.*); [0-9,]+ s$"), " bytes$1");
    if (!line.empty())
      lines.push_back(std::regex_replace(line, std::regex("[0-9a-f]{8}\\.tmp"), "<work>"));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace tulm::test
