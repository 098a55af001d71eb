#include "util/run_error_report.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/platform.h"
#include "types/run_error.h"

namespace tulm {

namespace {

constexpr std::string_view kMaintainer = "tulm-bugs@tulm.example";
// "Oh no, something broke!"
constexpr std::string_view kExclamation = "Ой-ой, что-то сломалось!";

// Appends to a fixed buffer: the report may be written from a fault handler,
// where nothing should be allocated.
class Buffer {
 public:
  void Add(std::string_view s) {
    for (char c : s) {
      if (len_ < sizeof(data_)) data_[len_++] = c;
    }
  }
  void AddHex4(std::uint32_t v) {
    for (int shift = 12; shift >= 0; shift -= 4) Add1("0123456789ABCDEF"[(v >> shift) & 0xF]);
  }
  void AddDec3(unsigned v) {
    Add1(static_cast<char>('0' + v / 100 % 10));
    Add1(static_cast<char>('0' + v / 10 % 10));
    Add1(static_cast<char>('0' + v % 10));
  }
  std::string_view View() const { return std::string_view(data_, len_); }

 private:
  void Add1(char c) { Add(std::string_view(&c, 1)); }
  char data_[256];
  std::size_t len_ = 0;
};

// The report of run-time error code at the address where.
Buffer Report(int code, std::uint32_t where) {
  Buffer b;
  b.Add("\nA bug #");
  auto bits = static_cast<unsigned>(code);
  b.AddDec3(code < 0 ? 0u - bits : bits);
  b.Add(", was founded at ");
  b.AddHex4(where >> 16);
  b.Add(":");
  b.AddHex4(where & 0xFFFF);
  b.Add(".\nPlease report to ");
  b.Add(kMaintainer);
  b.Add(".\n");
  b.Add(kExclamation);
  b.Add("\n");
  return b;
}

}  // namespace

[[noreturn]] void WriteRunErrorReport(int code, std::uintptr_t address) {
  // The location is given as two groups of four hex digits: the high and the
  // low half of the lower 32 bits of the address RunError was called from.
  auto where = static_cast<std::uint32_t>(address);
  platform::FlushConsole();
  platform::WriteText(Report(code, where).View());
  platform::FlushConsole();
  platform::ExitProgram(code);
}

// Not inlined, so the return address is the handler's own place.
[[noreturn, gnu::noinline]] void WriteFaultReport(int code) {
  auto where = static_cast<std::uint32_t>(
      reinterpret_cast<std::uintptr_t>(__builtin_extract_return_addr(__builtin_return_address(0))));
  platform::WriteRaw(Report(code, where).View());
  platform::ExitNow(code);
}

void UseRunErrorReport() {
  SetRunErrorReport(&WriteRunErrorReport);
}

}  // namespace tulm
