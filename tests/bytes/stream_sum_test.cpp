#include "bytes/stream_sum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace quenbrel {
namespace {

// Bytes that differ from their neighbours, in no short cycle.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + i / 251);
  return bytes;
}

// The sum the read-back compares: the same for any split of the same bytes, and different for
// a flipped bit anywhere, for a byte more or less, and for bytes moved.
TEST(StreamSum, DependsOnTheBytesNotOnHowTheyCameIn) {
  const std::string bytes = Pattern(1000);
  const auto data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  StreamSum whole;
  whole.Update(data, bytes.size());
  for (const std::size_t piece : {1, 7, 32, 33, 999}) {
    StreamSum pieces;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      pieces.Update(data + at, std::min(piece, bytes.size() - at));
    }
    EXPECT_EQ(pieces.Value(), whole.Value()) << "pieces of " << piece;
    EXPECT_EQ(pieces.Total(), 1000u);
  }
  const auto sum_of = [](const std::string& text) {
    StreamSum sum;
    sum.Update(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    return sum.Value();
  };
  for (std::size_t at = 0; at < bytes.size(); at += 37) {
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ (1 << (at % 8)));
    EXPECT_NE(sum_of(changed), whole.Value()) << "bit flipped at " << at;
  }
  EXPECT_NE(sum_of(bytes + '\0'), whole.Value());
  EXPECT_NE(sum_of(bytes.substr(1)), whole.Value());
  EXPECT_NE(sum_of(bytes.substr(500) + bytes.substr(0, 500)), whole.Value());
  EXPECT_NE(sum_of(""), sum_of(std::string(1, '\0')));
}

}  // namespace
}  // namespace quenbrel
