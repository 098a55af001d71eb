#include "util/checksum.h"

#include <gtest/gtest.h>

#include <string>

namespace tulm {
namespace {

// The check values of both algorithms, and the same value whatever pieces
// the bytes come in (the eight-byte steps and the byte tail meet).
TEST(ChecksumTest, CheckValuesInAnyPieces) {
  struct Case {
    std::string bytes;
    std::uint32_t crc32, crc16;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"123456789", 0xCBF43926u, 0xBB3Du},
      {"hello\n", 0x363A3020u, 0x5A34u},
      {std::string(1000, '\xFF'), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    Crc32 whole32;
    Crc16 whole16;
    whole32.Update(c.bytes);
    whole16.Update(c.bytes);
    if (c.bytes.size() < 100) {
      EXPECT_EQ(whole32.Value(), c.crc32);
      EXPECT_EQ(whole16.Value(), c.crc16);
    }
    for (std::size_t step : {1u, 3u, 7u, 9u, 64u}) {
      Crc32 parts32;
      Crc16 parts16;
      for (std::size_t at = 0; at < c.bytes.size(); at += step) {
        parts32.Update(std::string_view(c.bytes).substr(at, step));
        parts16.Update(std::string_view(c.bytes).substr(at, step));
      }
      EXPECT_EQ(parts32.Value(), whole32.Value()) << step;
      EXPECT_EQ(parts16.Value(), whole16.Value()) << step;
    }
  }
}

}  // namespace
}  // namespace tulm
