// A running checksum of a stream of bytes, for comparing what was written with what comes back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quenbrel {

// A running 64-bit checksum of a stream of bytes fed in pieces of any size: what OutputFile
// keeps of the bytes it writes, to compare them with the bytes read back. Four lanes of 8-byte
// words, multiplied and rotated, at memory speed; any change within one 32-byte stripe always
// changes the value, and other changes do with all but a 2^-64 chance. Not for comparing files
// across machines: words are read in the machine's byte order.
class StreamSum {
 public:
  void Update(const std::uint8_t* data, std::size_t size);
  std::uint64_t Value() const;
  std::uint64_t Total() const { return total_; }

 private:
  static constexpr std::size_t kStripe = 32;
  static void Stripe(std::uint64_t* lanes, const std::uint8_t* data);

  std::uint64_t lanes_[4] = {1, 2, 3, 4};
  std::uint8_t stripe_[kStripe] = {};
  std::size_t pending_ = 0;  // bytes in stripe_
  std::uint64_t total_ = 0;
};

}  // namespace quenbrel
