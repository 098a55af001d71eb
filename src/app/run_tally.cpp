/*
 * Adds up the counts of runs, words them for the user, and turns a nested run's counts into text
 * and back. SummaryLine uses CountsText both for the run itself and for the archives inside.
 * NestedReportText and ParseNestedReport must agree on heading, field order and separators, since
 * the numbers carry no names. The byte totals are not part of that text.
 */
#include "app/run_tally.h"

#include <charconv>
#include <iterator>

namespace tulm {

namespace {

constexpr std::string_view kReportHeading = "tulm nested run 1\n";

// Only 1 takes the singular, so zero reads "0 mistakes".
std::string Counted(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + (n == 1 ? one : many);
}

std::string CountsText(const RunTally& tally) {
  std::string text = std::to_string(tally.Converted) + " converted, " +
                     Counted(tally.Mistakes, " mistake, ", " mistakes, ") +
                     std::to_string(tally.PassedOver) + " passed over";
  if (tally.ListsNotWritten > 0)
    text += ", " + Counted(tally.ListsNotWritten, " description file not written back",
                           " description files not written back");
  if (tally.ReportLinesNotWritten > 0)
    text += ", " + Counted(tally.ReportLinesNotWritten, " report line not written",
                           " report lines not written");
  return text;
}

}  // namespace

RunTally& RunTally::operator+=(const RunTally& other) {
  Converted += other.Converted;
  Mistakes += other.Mistakes;
  PassedOver += other.PassedOver;
  ListsNotWritten += other.ListsNotWritten;
  ReportLinesNotWritten += other.ReportLinesNotWritten;
  OldBytes += other.OldBytes;
  NewBytes += other.NewBytes;
  return *this;
}

std::string WithThousands(std::uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  // A comma goes in where the number of digits still to come is a multiple of three: 1234567 gets
  // them before indexes 1 and 4, giving 1,234,567.
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string SummaryLine(const RunTally& tally, const RunTally* inside, std::int64_t elapsedMs) {
  std::string line = CountsText(tally) + "; " + WithThousands(tally.OldBytes) + " -> " +
                     WithThousands(tally.NewBytes) + " bytes";
  if (inside) line += "; inside archives: " + CountsText(*inside);
  // Rounds to the nearest second: 1499 ms gives 1 and 1500 ms gives 2. A negative time leaves this
  // part out.
  if (elapsedMs >= 0)
    line += "; " + WithThousands(static_cast<std::uint64_t>((elapsedMs + 500) / 1000)) + " s";
  return line;
}

std::string NestedReportText(const RunTally& tally) {
  return std::string(kReportHeading) + std::to_string(tally.Converted) + " " +
         std::to_string(tally.Mistakes) + " " + std::to_string(tally.PassedOver) + " " +
         std::to_string(tally.ListsNotWritten) + " " + std::to_string(tally.ReportLinesNotWritten) +
         "\n";
}

bool ParseNestedReport(std::string_view text, RunTally& tally) {
  if (text.substr(0, kReportHeading.size()) != kReportHeading) return false;
  text.remove_prefix(kReportHeading.size());
  // Filled first, so that tally stays unchanged when the text is refused.
  RunTally read;
  std::uint64_t* fields[] = {&read.Converted, &read.Mistakes, &read.PassedOver,
                             &read.ListsNotWritten, &read.ReportLinesNotWritten};
  constexpr std::size_t kFields = std::size(fields);
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (std::size_t i = 0; i < kFields; ++i) {
    auto [next, ec] = std::from_chars(at, end, *fields[i]);
    // A space must follow each number but the last, which needs a line end. Testing next == end
    // first keeps *next from reading past the text.
    if (ec != std::errc() || next == end || *next != (i + 1 < kFields ? ' ' : '\n')) return false;
    at = next + 1;
  }
  // Text after that line end makes the whole report invalid.
  if (at != end) return false;
  tally = read;
  return true;
}

}  // namespace tulm
