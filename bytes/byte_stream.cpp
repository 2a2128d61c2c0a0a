/*
 * Supplies the read loops that every ByteSource shares, plus the in-memory source and sink. Read
 * and SkipUpTo use only Peek and Skip, so any source that implements those two gets them.
 * MemorySink keeps one growable pixel buffer: the first used_ bytes have been handed over, and the
 * lent_ bytes after them were lent by the last WriteSpace and stay out of Bytes() until Advance.
 * ReadToEnd sizes a sink from the source's hint once, then copies whatever Peek shows until it
 * comes back empty.
 */
#include "bytes/byte_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

#include "bytes/errors.h"

namespace quenbrel {

void ByteSource::Read(void* data, std::size_t size) {
  auto* out = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    // Peek(1) takes whatever run the source has ready. An empty span is the only sign of the end,
    // so the bytes already copied stay in data when the error is thrown.
    const auto available = Peek(1);
    if (available.empty()) throw IoError(kReadBeyondEndOfFile);
    const std::size_t n = std::min(size, available.size());
    std::memcpy(out, available.data(), n);
    Skip(n);
    out += n;
    size -= n;
  }
}

std::uint64_t ByteSource::SkipUpTo(std::uint64_t limit) {
  std::uint64_t skipped = 0;
  while (skipped < limit) {
    const auto available = Peek(1);
    if (available.empty()) break;
    // This caps each step at what is still owed. The cast cannot lose bits because the value is at
    // most available.size().
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(available.size(), limit - skipped));
    Skip(count);
    skipped += count;
  }
  return skipped;
}

std::span<const std::uint8_t> MemorySource::Peek(std::size_t /*min*/) {
  return bytes_.subspan(position_);
}

void MemorySource::Skip(std::size_t count) {
  if (count > bytes_.size() - position_)
    throw std::logic_error("MemorySource::Skip: beyond the end");
  position_ += count;
}

void MemorySink::Write(const void* data, std::size_t size) {
  if (size == 0) return;
  std::memcpy(WriteSpace(size), data, size);
  Advance(size);
}

std::uint8_t* MemorySink::WriteSpace(std::size_t size) {
  // Doubling the room costs each byte one copy more at most.
  if (size > capacity_ - used_) Reserve(std::max(used_ + size, 2 * capacity_));
  lent_ = size;
  return bytes_.get() + used_;
}

void MemorySink::Advance(std::size_t size) {
  if (size > lent_) throw std::logic_error("MemorySink::Advance: beyond the room");
  used_ += size;
  lent_ = 0;
}

void MemorySink::Reserve(std::size_t size) {
  if (size <= capacity_) return;
  PixelBuffer<std::uint8_t> bytes =
      AllocatePixels<std::uint8_t>(static_cast<std::int64_t>(size), false);
  // Only handed-over bytes are copied. Room that was lent but not yet advanced is not carried into
  // the new buffer.
  if (used_ > 0) std::memcpy(bytes.get(), bytes_.get(), used_);
  bytes_ = std::move(bytes);
  capacity_ = size;
}

std::vector<std::uint8_t> MemorySink::Take() {
  std::vector<std::uint8_t> bytes(Bytes().begin(), Bytes().end());
  used_ = lent_ = 0;
  return bytes;
}

void ReadToEnd(ByteSource& source, MemorySink& sink) {
  const std::int64_t expected = source.ExpectedRemaining();
  // The largest int64 means the source cannot tell, so nothing is reserved. Zero or less reserves
  // nothing either.
  if (expected > 0 && expected < std::numeric_limits<std::int64_t>::max()) {
    sink.Reserve(static_cast<std::size_t>(expected));
  }
  for (auto piece = source.Peek(1); !piece.empty(); piece = source.Peek(1)) {
    sink.Write(piece.data(), piece.size());
    source.Skip(piece.size());
  }
}

}  // namespace quenbrel
