/*
 * Computes two reflected CRCs over data that arrives in pieces. The lookup tables are compile-time
 * constants shared by all objects, while a Crc32 or Crc16 object holds just its running state.
 * Update carries that state on, so pieces must come in order, but where they are split does not
 * change the result.
 */
#include "util/checksum.h"

#include <array>

namespace tulm {

namespace {

// Eight tables, so the common loop takes eight bytes a step: the proof
// reads every byte of every member, and a byte-at-a-time CRC would cost
// more than the packer does.
struct Crc32Tables {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  constexpr Crc32Tables() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    // t[k][i] is byte i's effect once k zero bytes have followed it. This needs a second loop
    // because the lookup can hit any entry of t[0].
    for (std::uint32_t i = 0; i < 256; ++i) {
      for (std::size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
  }
};

constexpr Crc32Tables kCrc32;

struct Crc16Table {
  std::array<std::uint16_t, 256> t{};
  constexpr Crc16Table() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xA001u ^ (c >> 1) : c >> 1;
      t[i] = static_cast<std::uint16_t>(c);
    }
  }
};

constexpr Crc16Table kCrc16;

}  // namespace

void Crc32::Update(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  std::uint32_t c = state_;
  const auto& t = kCrc32.t;
  while (n >= 8) {
    const std::uint32_t lo = c ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                  std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
    // p[0] has seven bytes after it in the block, hence t[7]; p[7] has none, hence t[0].
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
        t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    p += 8;
    n -= 8;
  }
  while (n-- > 0) c = t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  state_ = c;
}

void Crc16::Update(std::string_view bytes) {
  std::uint16_t c = state_;
  for (unsigned char b : bytes) c = static_cast<std::uint16_t>(kCrc16.t[(c ^ b) & 0xFF] ^ (c >> 8));
  state_ = c;
}

}  // namespace tulm
