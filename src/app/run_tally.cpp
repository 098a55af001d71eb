#include "app/run_tally.h"

namespace tulm {

std::string WithThousands(std::uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string SummaryLine(const RunTally& tally) {
  return std::to_string(tally.Converted) + " converted, " + std::to_string(tally.Mistakes) +
         (tally.Mistakes == 1 ? " mistake, " : " mistakes, ") + std::to_string(tally.PassedOver) +
         " passed over; " + WithThousands(tally.OldBytes) + " -> " + WithThousands(tally.NewBytes) +
         " bytes";
}

}  // namespace tulm
