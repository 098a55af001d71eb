/*
 * Turns the outcome of one archive into a line of JSON and appends it to the report file.
 * ReportFile::Write calls ReportLine, which builds the object field by field and leaves out
 * optional values that are unknown or empty. Paths go through PutPath, which adds their raw bytes
 * in hexadecimal when IsUtf8 refuses them, as JSON text cannot carry such bytes. Open has to
 * succeed before Write can do anything.
 */
#include "app/run_report.h"

#include <chrono>

#include <nlohmann/json.hpp>

namespace tulm {

namespace {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing past U+10FFFF).
bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length; a stray continuation byte such as 0x80 gives 0.
    std::size_t length = b < 0x80           ? 1
                         : (b >> 5) == 0x6  ? 2
                         : (b >> 4) == 0xE  ? 3
                         : (b >> 3) == 0x1E ? 4
                                            : 0;
    if (length == 0 || i + length > text.size()) return false;
    // E2 82 AC has length 3: the mask 0x0F leaves 2, and two steps of six bits make 0x20AC.
    std::uint32_t code = length == 1 ? b : b & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      code = code << 6 | (c & 0x3F);
    }
    // The least code for each length: C0 80 decodes to 0, below 0x80, so it is overlong.
    static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

void PutPath(nlohmann::ordered_json& object, const char* key, const std::string& path) {
  object[key] = path;
  if (!IsUtf8(path)) object[std::string(key) + "_hex"] = Hex(path);
}

}  // namespace

std::string ReportLine(const ArchiveReport& report) {
  nlohmann::ordered_json object;
  PutPath(object, "path", report.path);
  object["type"] = report.type;
  object["result"] = report.result;
  if (!report.reason.empty()) object["reason"] = report.reason;
  if (!report.newPath.empty()) PutPath(object, "new_path", report.newPath);
  if (report.sizeBefore >= 0) object["size_before"] = report.sizeBefore;
  if (report.sizeAfter >= 0) object["size_after"] = report.sizeAfter;
  if (report.members >= 0) object["members"] = report.members;
  // Cut to whole milliseconds: 1.2347 becomes 1234, then 1.234.
  object["seconds"] = static_cast<double>(static_cast<std::int64_t>(report.seconds * 1000)) / 1000;
  // Bytes that are no UTF-8 become U+FFFD; their hex stands beside them.
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string ReasonKind(std::string_view prefix) {
  while (!prefix.empty() && prefix.back() == ' ') prefix.remove_suffix(1);
  if (prefix.size() > 3 && prefix.substr(prefix.size() - 3) == " on") prefix.remove_suffix(3);
  return std::string(prefix);
}

std::int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Status ReportFile::Open(const PString& path) {
  return file_.Open(path, platform::OpenMode::Append);
}

// The line end is joined on first so that both go out in a single write. A short write counts as
// failure.
bool ReportFile::Write(const ArchiveReport& report) {
  if (!file_.IsOpen()) return false;
  const std::string line = ReportLine(report) + "\n";
  return file_.Write(line.data(), line.size()) == static_cast<std::int64_t>(line.size());
}

}  // namespace tulm
