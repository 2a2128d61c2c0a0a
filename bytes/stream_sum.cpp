#include "bytes/stream_sum.h"

#include <algorithm>
#include <cstring>

namespace quenbrel {

namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;

constexpr std::uint64_t Rotl(std::uint64_t x, int n) { return x << n | x >> (64 - n); }

std::uint64_t Avalanche(std::uint64_t x) {
  x = (x ^ (x >> 33)) * kPrime2;
  x = (x ^ (x >> 29)) * kPrime1;
  return x ^ (x >> 32);
}

}  // namespace

void StreamSum::Update(const std::uint8_t* data, std::size_t size) {
  total_ += size;
  if (pending_ > 0) {
    const std::size_t n = std::min(size, kStripe - pending_);
    std::memcpy(stripe_ + pending_, data, n);
    pending_ += n;
    data += n;
    size -= n;
    if (pending_ < kStripe) return;
    Stripe(lanes_, stripe_);
    pending_ = 0;
  }
  for (; size >= kStripe; data += kStripe, size -= kStripe) Stripe(lanes_, data);
  std::memcpy(stripe_, data, size);
  pending_ = size;
}

std::uint64_t StreamSum::Value() const {
  std::uint64_t lanes[4] = {lanes_[0], lanes_[1], lanes_[2], lanes_[3]};
  std::uint8_t last[kStripe] = {};
  std::memcpy(last, stripe_, pending_);
  Stripe(lanes, last);
  std::uint64_t sum = total_;
  for (const std::uint64_t lane : lanes) sum = Rotl((sum ^ Avalanche(lane)) * kPrime1, 27);
  return Avalanche(sum);
}

// Each lane's step is a bijection of its state for any word, and each word a bijection of the
// step, so a changed word always changes its lane.
void StreamSum::Stripe(std::uint64_t* lanes, const std::uint8_t* data) {
  for (int i = 0; i < 4; ++i) {
    std::uint64_t word;
    std::memcpy(&word, data + 8 * i, sizeof word);
    lanes[i] = Rotl(lanes[i] + word * kPrime2, 31) * kPrime1;
  }
}

}  // namespace quenbrel
