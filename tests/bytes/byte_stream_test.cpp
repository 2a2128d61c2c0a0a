// The byte streams over memory: what the codecs read from and write to where there is no file.
#include "bytes/byte_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "bytes/errors.h"

namespace quenbrel {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(MemorySource, PeeksSkipsAndReadsToTheEnd) {
  const Bytes bytes = {1, 2, 3, 4, 5};
  MemorySource source(bytes);
  EXPECT_EQ(source.Peek(2).size(), 5u) << "all that is left, at least min";
  source.Skip(1);
  std::uint8_t two[2];
  source.Read(two, 2);
  EXPECT_EQ(two[0], 2);
  EXPECT_EQ(two[1], 3);
  EXPECT_EQ(source.Position(), 3u);
  EXPECT_EQ(source.ExpectedRemaining(), 2);
  EXPECT_FALSE(source.AtEnd());
  std::uint8_t three[3];
  // A read longer than what is left throws kReadBeyondEndOfFile, yet takes the two bytes there
  // were, so the source is at its end afterwards.
  try {
    source.Read(three, 3);
    FAIL() << "read beyond the end";
  } catch (const IoError& e) {
    EXPECT_EQ(e.Code(), kReadBeyondEndOfFile);
  }
  EXPECT_TRUE(source.AtEnd()) << "the bytes there were are taken";
  // Skipping past the end is a misuse and throws std::logic_error, not an IoError.
  EXPECT_THROW(source.Skip(1), std::logic_error);
}

TEST(MemorySink, KeepsWhatWasHandedOverNotTheRoomLent) {
  MemorySink sink;
  sink.Write("ab", 2);
  // WriteSpace only lends room: the byte written there counts once Advance hands it over.
  std::uint8_t* room = sink.WriteSpace(100);
  room[0] = 'c';
  EXPECT_EQ(sink.Bytes().size(), 2u);
  sink.Advance(1);
  sink.Write("", 0);
  EXPECT_EQ(sink.Bytes().size(), 3u);
  // The loan ended with that Advance or the Write after it, so a second Advance without a new
  // WriteSpace throws.
  EXPECT_THROW(sink.Advance(1), std::logic_error);
  // Take hands the bytes over and leaves the sink empty.
  EXPECT_EQ(sink.Take(), (Bytes{'a', 'b', 'c'}));
  EXPECT_TRUE(sink.Bytes().empty());
}

}  // namespace
}  // namespace quenbrel
