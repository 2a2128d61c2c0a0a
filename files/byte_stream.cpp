#include "files/byte_stream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "files/errors.h"

namespace quenbrel {

void ByteSource::Read(void* data, std::size_t size) {
  auto* out = static_cast<std::uint8_t*>(data);
  while (size > 0) {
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
  if (count > bytes_.size() - position_) throw std::logic_error("MemorySource::Skip: beyond the end");
  position_ += count;
}

void MemorySink::Write(const void* data, std::size_t size) {
  if (size == 0) return;
  std::memcpy(WriteSpace(size), data, size);
  Advance(size);
}

std::uint8_t* MemorySink::WriteSpace(std::size_t size) {
  // The room stays at the end of the vector until Advance takes it or the next call gives it
  // back; the vector's capacity grows by doubling, so this costs no copy per call.
  bytes_.resize(used_ + size);
  return bytes_.data() + used_;
}

void MemorySink::Advance(std::size_t size) {
  if (size > bytes_.size() - used_) throw std::logic_error("MemorySink::Advance: beyond the room");
  used_ += size;
  bytes_.resize(used_);
}

}  // namespace quenbrel
