// The parts of InputFile and OutputFile that make no system call, for both file layers.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "files/files.h"
#include "files/shared.h"

namespace quenbrel {

namespace {

// Starts true; only SetReadBackForTesting changes it, and ReadBackEnabled reads it, atomically, so
// threads may read and set it at once.
std::atomic<bool> g_read_back_enabled{true};

// A function-local static is built on first use, so a setter called during another file's static
// start-up still finds it; left empty, it holds no callable, and callers test that before calling
// it.
std::function<void(std::span<std::uint8_t>, std::int64_t)>& MutableReadBackHook() {
  static std::function<void(std::span<std::uint8_t>, std::int64_t)> hook;
  return hook;
}

std::function<std::int64_t(const std::string&)>& MutableFreeSpaceHook() {
  static std::function<std::int64_t(const std::string&)> hook;
  return hook;
}

}  // namespace

namespace files_shared {

// Mixes the process id, the steady clock, a per-process counter and the attempt number, so two
// calls in the same clock tick still differ through the counter.
std::string TemporaryTag(std::uint64_t process_id, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  std::uint64_t x =
      process_id << 32 ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<std::uint64_t>(++counter) << 48) ^ attempt;
  // splitmix64 finaliser: spreads the bits so that close inputs give unrelated names.
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  x ^= x >> 31;
  static constexpr char kDigits[] = "0123456789abcdef";
  // Twelve hex digits take the low 48 bits of x, lowest nibble first: if x ends in 0x...3A, the
  // tag starts "a3".
  std::string tag(12, '0');
  for (auto& c : tag) {
    c = kDigits[x & 15];
    x >>= 4;
  }
  return tag;
}

bool ReadBackEnabled() { return g_read_back_enabled.load(); }

const std::function<void(std::span<std::uint8_t>, std::int64_t)>& ReadBackHook() {
  return MutableReadBackHook();
}

const std::function<std::int64_t(const std::string&)>& FreeSpaceHook() {
  return MutableFreeSpaceHook();
}

}  // namespace files_shared

void SetFreeSpaceForTesting(std::function<std::int64_t(const std::string& path)> free) {
  MutableFreeSpaceHook() = std::move(free);
}

void SetReadBackHookForTesting(
    std::function<void(std::span<std::uint8_t> bytes, std::int64_t offset)> hook) {
  MutableReadBackHook() = std::move(hook);
}

void SetReadBackForTesting(bool enabled) { g_read_back_enabled.store(enabled); }

std::string ReadBackMismatch(const std::string& path) {
  return "Read-back of \"" + path + "\" differs from what was written";
}

// Steps only over buffered bytes; skipped_ counts every byte consumed since Open, which is how
// ReadAt locates the buffer within the file.
void InputFile::Skip(std::size_t count) {
  if (count > end_ - begin_) throw std::logic_error("InputFile::Skip: beyond the buffer");
  begin_ += count;
  skipped_ += static_cast<std::int64_t>(count);
}

// Copies what the buffer already holds and reads the rest with ReadOnceAt; begin_, end_ and
// skipped_ stay unchanged, so sequential reads resume where they were, and fewer than size bytes
// come back only when a read returns 0 at end of file.
std::size_t InputFile::ReadAt(std::int64_t offset, void* data, std::size_t size) {
  if (!IsOpen()) throw std::logic_error("InputFile: not open");
  if (offset < 0) throw std::logic_error("InputFile::ReadAt: before the start");
  auto* out = static_cast<std::uint8_t*>(data);
  // buffer_[0 .. end_) holds the file's bytes from here on.
  const std::int64_t buffer_start = skipped_ - static_cast<std::int64_t>(begin_);
  const std::int64_t buffer_end = buffer_start + static_cast<std::int64_t>(end_);
  std::size_t done = 0;
  while (done < size) {
    const std::int64_t at = offset + static_cast<std::int64_t>(done);
    const std::size_t left = size - done;
    if (at >= buffer_start && at < buffer_end) {
      const std::size_t count = std::min(left, static_cast<std::size_t>(buffer_end - at));
      std::memcpy(out + done, buffer_.get() + (at - buffer_start), count);
      done += count;
      continue;
    }
    // Up to the buffer, where it lies ahead, or to the end of what is asked.
    const std::size_t want =
        at < buffer_start ? std::min(left, static_cast<std::size_t>(buffer_start - at)) : left;
    const std::size_t n = ReadOnceAt(at, out + done, want);
    if (n == 0) break;
    done += n;
  }
  return done;
}

// size_ is taken at Open; a file that grew since then can be consumed past it, and the result is
// clamped to 0.
std::int64_t InputFile::ExpectedRemaining() const {
  return std::max<std::int64_t>(size_ - skipped_, 0);
}

void OutputFile::Write(const void* data, std::size_t size) {
  const auto* in = static_cast<const std::uint8_t*>(data);
  // Flushing first keeps the order: buffered bytes go out before the new ones.
  if (size >= kFileBufferSize) {
    // Whole buffers go out from where they are: a copy into the buffer would only cost time.
    Flush();
    for (; size >= kFileBufferSize; in += kFileBufferSize, size -= kFileBufferSize) {
      WriteOut(in, kFileBufferSize);
    }
  }
  // After the loop above, size is below kFileBufferSize, so this runs once, and WriteSpace flushes
  // if the remaining room is too small.
  while (size > 0) {
    const std::size_t n = std::min(size, kFileBufferSize);
    std::memcpy(WriteSpace(n), in, n);
    Advance(n);
    in += n;
    size -= n;
  }
}

std::uint8_t* OutputFile::WriteSpace(std::size_t size) {
  if (!IsOpen()) throw std::logic_error("OutputFile: not open");
  if (size > kFileBufferSize)
    throw std::logic_error("OutputFile::WriteSpace: more than the buffer");
  if (kFileBufferSize - used_ < size) Flush();
  return buffer_.get() + used_;
}

// Commits bytes a caller placed at the pointer WriteSpace returned, so WriteSpace with at least
// this size must come first.
void OutputFile::Advance(std::size_t size) {
  if (size > kFileBufferSize - used_) throw std::logic_error("OutputFile::Advance: beyond buffer");
  used_ += size;
}

void OutputFile::Flush() {
  if (!IsOpen()) throw std::logic_error("OutputFile: not open");
  if (used_ == 0) return;
  const std::size_t size = used_;
  // Cleared before WriteOut, so a throwing write leaves an empty buffer rather than bytes that
  // would be sent twice.
  used_ = 0;  // what failed to go out is not tried again
  WriteOut(buffer_.get(), size);
}

}  // namespace quenbrel
