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
  try {
    source.Read(three, 3);
    FAIL() << "read beyond the end";
  } catch (const IoError& e) {
    EXPECT_EQ(e.Code(), kReadBeyondEndOfFile);
  }
  EXPECT_TRUE(source.AtEnd()) << "the bytes there were are taken";
  EXPECT_THROW(source.Skip(1), std::logic_error);
}

TEST(MemorySource, ReadsAtAnyOffsetWithoutMoving) {
  const std::uint8_t bytes[] = {1, 2, 3, 4, 5};
  MemorySource source(bytes);
  source.Skip(2);
  EXPECT_EQ(source.Positioned(), &source);
  std::uint8_t out[4] = {};
  EXPECT_EQ(source.ReadAt(3, out, 4), 2u);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[1], 5);
  EXPECT_EQ(source.ReadAt(5, out, 4), 0u);
  EXPECT_EQ(source.Offset(), 2);
}

// A window reads a part it does not hold with what the caller asks around it, and gives parts
// it holds without a read; where the source ends, what it holds of the part.
TEST(ReadWindow, ReadsAroundAPartOnceAndGivesWhatTheSourceHolds) {
  std::vector<std::uint8_t> bytes(100);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  class Counted final : public PositionedSource {
   public:
    explicit Counted(std::span<const std::uint8_t> b) : memory_(b) {}
    std::span<const std::uint8_t> Peek(std::size_t min) override { return memory_.Peek(min); }
    void Skip(std::size_t count) override { memory_.Skip(count); }
    std::int64_t Offset() const override { return memory_.Offset(); }
    std::size_t ReadAt(std::int64_t offset, void* data, std::size_t size) override {
      ++reads;
      return memory_.ReadAt(offset, data, size);
    }
    int reads = 0;

   private:
    MemorySource memory_;
  } source(bytes);
  ReadWindow window(40);
  auto part = window.Hold(source, 50, 10, 30, 40);
  ASSERT_EQ(part.size(), 10u);
  EXPECT_EQ(part[0], 50);
  part = window.Hold(source, 30, 10, 0, 40);  // held already
  ASSERT_EQ(part.size(), 10u);
  EXPECT_EQ(part[0], 30);
  EXPECT_EQ(source.reads, 1);
  part = window.Hold(source, 95, 10, 90, 20);
  ASSERT_EQ(part.size(), 5u);
  EXPECT_EQ(part[4], 99);
  EXPECT_EQ(window.Hold(source, 100, 10, 100, 10).size(), 0u);
  EXPECT_EQ(source.reads, 3);
}

TEST(MemorySink, KeepsWhatWasHandedOverNotTheRoomLent) {
  MemorySink sink;
  sink.Write("ab", 2);
  std::uint8_t* room = sink.WriteSpace(100);
  room[0] = 'c';
  EXPECT_EQ(sink.Bytes().size(), 2u);
  sink.Advance(1);
  sink.Write("", 0);
  EXPECT_EQ(sink.Bytes().size(), 3u);
  EXPECT_THROW(sink.Advance(1), std::logic_error);
  EXPECT_EQ(sink.Take(), (Bytes{'a', 'b', 'c'}));
  EXPECT_TRUE(sink.Bytes().empty());
}

}  // namespace
}  // namespace quenbrel
