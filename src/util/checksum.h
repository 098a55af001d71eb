#pragma once

#include <cstdint>
#include <string_view>

namespace tulm {

// The checksums archive listings give for their members, computed the way
// the formats store them, a piece at a time.

// CRC-32 as ZIP, ARJ, 7z, RAR and gzip store it (reflected 0xEDB88320).
class Crc32 {
 public:
  void Update(std::string_view bytes);
  std::uint32_t Value() const { return ~state_; }

 private:
  std::uint32_t state_ = 0xFFFFFFFFu;
};

// CRC-16 as LZH, ARC and ZOO store it (reflected 0xA001, starting at 0).
class Crc16 {
 public:
  void Update(std::string_view bytes);
  std::uint32_t Value() const { return state_; }

 private:
  std::uint16_t state_ = 0;
};

}  // namespace tulm
