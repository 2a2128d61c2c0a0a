// A file layer whose read-back (OutputFile::Commit) gets one byte changed on its way back from
// the disk, as a failing card or USB bridge would change it.
#pragma once

#include <cstdint>
#include <span>

#include "files/files.h"

namespace quenbrel::test {

// For its lifetime, flips the low bit of the byte at offset of every file read back.
class CorruptReadBack {
 public:
  explicit CorruptReadBack(std::int64_t offset = 0) {
    SetReadBackHookForTesting([offset](std::span<std::uint8_t> bytes, std::int64_t at) {
      if (offset >= at && offset - at < static_cast<std::int64_t>(bytes.size())) {
        bytes[static_cast<std::size_t>(offset - at)] ^= 0x01;
      }
    });
  }
  ~CorruptReadBack() { SetReadBackHookForTesting(nullptr); }
  CorruptReadBack(const CorruptReadBack&) = delete;
  CorruptReadBack& operator=(const CorruptReadBack&) = delete;
};

}  // namespace quenbrel::test
