// SHA-256 (FIPS 180-4) of bytes fed in any number of pieces: the digest that verify and info
// print for a file and for each slot's pixel bytes, the same that sha256sum prints.
//
// On x86-64 processors with the SHA extensions the blocks are hashed by those instructions (some
// ten times as fast), elsewhere (and in the browser edition) by plain C++; both give the same
// digests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace quenbrel {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  void Update(std::span<const std::uint8_t> bytes);
  // The digest of everything fed in; the object then starts again from nothing.
  Sha256Digest Finish();

 private:
  std::array<std::uint32_t, 8> state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<std::uint8_t, 64> block_{};
  std::size_t buffered_ = 0;  // bytes in block_
  std::uint64_t length_ = 0;  // bytes fed in
};

Sha256Digest Sha256Of(std::span<const std::uint8_t> bytes);

// The digest as 64 lower-case hexadecimal digits, as sha256sum writes it.
std::string HexDigest(const Sha256Digest& digest);

// False makes every Sha256 use the plain C++ blocks, so that tests check them on any machine;
// true restores the choice by the processor.
void SetSha256InstructionsForTesting(bool enabled);

}  // namespace quenbrel
