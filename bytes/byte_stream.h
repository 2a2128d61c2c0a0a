// Sequential streams of bytes. The codecs read and write through these, so that the same code
// works on a file (InputFile and OutputFile, files/files.h) and on bytes in memory (MemorySource
// and MemorySink, for the fuzzers and front ends without files).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include "bytes/pixel_memory.h"

namespace quenbrel {

// The size of the one buffer each file holds, and the most a Peek or WriteSpace asks for.
inline constexpr std::size_t kFileBufferSize = 64 * 1024;

// Bytes read front to back.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The bytes from the read position on: at least min of them (min at most kFileBufferSize), fewer
  // only when the source ends first, then all that is left (empty at the end). Valid until the
  // next call; the position does not move.
  virtual std::span<const std::uint8_t> Peek(std::size_t min) = 0;
  // Moves the read position on by count bytes, which Peek has shown.
  virtual void Skip(std::size_t count) = 0;
  // True when nothing is left to read.
  bool AtEnd() { return Peek(1).empty(); }
  // How many bytes are left to read as far as the source knows without reading on: for a file,
  // its size when opened less what was skipped since (the file may have changed meanwhile), for
  // memory exactly what is left; the largest int64 when the source cannot tell. A decoder
  // refuses a picture whose pixel data cannot be there before it takes room for the picture.
  virtual std::int64_t ExpectedRemaining() const {
    return std::numeric_limits<std::int64_t>::max();
  }
  // Reads exactly size bytes; 100 "Read beyond end of file" when the source ends first.
  void Read(void* data, std::size_t size);
  // Moves the read position on by limit bytes, or to the end where the source ends first, and
  // returns how many bytes that was. The bytes need not be read: a source that can move without
  // them (InputFile, by lseek) does, so that stepping over a large part costs no reads.
  virtual std::uint64_t SkipUpTo(std::uint64_t limit);
};

// A source over bytes that the caller keeps alive and unchanged while it is read.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::span<const std::uint8_t> Peek(std::size_t min) override;
  void Skip(std::size_t count) override;
  std::int64_t ExpectedRemaining() const override {
    return static_cast<std::int64_t>(bytes_.size() - position_);
  }
  std::size_t Position() const { return position_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// Bytes written front to back.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(const void* data, std::size_t size) = 0;
  // Room for size bytes (at most kFileBufferSize) at the end, to be filled by the caller and then
  // handed over with Advance(size).
  virtual std::uint8_t* WriteSpace(std::size_t size) = 0;
  virtual void Advance(std::size_t size) = 0;
  // Hands what was written so far on to where it goes, so that a failure to store it is thrown
  // now: a file writes its buffer out; memory has nothing to do.
  virtual void Flush() {}
};

// A sink that keeps everything written in memory, in pixel memory (bytes/pixel_memory.h): a
// picture's worth takes whole huge pages and is copied once, into room that is not cleared first.
class MemorySink final : public ByteSink {
 public:
  void Write(const void* data, std::size_t size) override;
  std::uint8_t* WriteSpace(std::size_t size) override;
  void Advance(std::size_t size) override;
  // What was handed over (Write, Advance), not room lent by WriteSpace.
  std::span<const std::uint8_t> Bytes() const { return {bytes_.get(), used_}; }
  // Room for size bytes in all, so that writing up to that many moves nothing.
  void Reserve(std::size_t size);
  // Forgets what was written and keeps the room, for writing again.
  void Clear() { used_ = lent_ = 0; }
  // A copy of what was handed over; the sink is then empty.
  std::vector<std::uint8_t> Take();

 private:
  PixelBuffer<std::uint8_t> bytes_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  std::size_t lent_ = 0;  // room after used_ that the last WriteSpace lent
};

// Copies what source holds from its read position to its end into sink, which first takes room
// for source's ExpectedRemaining() (a hint only: what is read counts).
void ReadToEnd(ByteSource& source, MemorySink& sink);

}  // namespace quenbrel
