/*
 * Hashes bytes in 64-byte blocks. A partial block waits in block_ between Update calls, and Finish
 * pads it out. Blocks chooses on each call between the SHA instruction path (ShaBlocks) and the
 * portable rounds (PlainBlocks). Both read and write the same eight-word state in the same order,
 * so the choice may change between calls on one object without changing the digest. The processor
 * check runs once, at static initialisation, and the testing switch is read on every call.
 */
#include "bytes/sha256.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
// Defined only for x86-64 under GCC or Clang, whose cpuid.h and target attribute the instruction
// path relies on.
#define QUENBREL_SHA_INSTRUCTIONS 1
#endif

namespace quenbrel {
namespace {

// One constant is added in each of the 64 rounds. PlainBlocks takes them by round index; ShaBlocks
// loads them four at a time.
constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Every call here passes n from 2 to 25, so neither shift is by 32 or more.
constexpr std::uint32_t Rotr(std::uint32_t x, int n) { return x >> n | x << (32 - n); }

// Message words are big-endian whatever the processor's byte order.
std::uint32_t LoadU32be(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Reads blocks * 64 bytes from data and folds each block into state in turn.
void PlainBlocks(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks) {
  for (; blocks > 0; --blocks, data += 64) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = LoadU32be(data + 4 * i);
    // This expands the 16 loaded words to the 64 that the rounds consume, each one built from four
    // earlier words.
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    // Each round shifts the eight working words along by one, so that only a and e get new values.
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t t1 =
          h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
      const std::uint32_t t2 =
          (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    // The block's result is added to the state it started from, not stored over it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#ifdef QUENBREL_SHA_INSTRUCTIONS

bool ProcessorHasSha() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // A zero return means the processor lacks the leaf, which is taken as no SHA support.
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  const bool sha = (b & (1u << 29)) != 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  const bool sse41 = (c & (1u << 19)) != 0;
  const bool ssse3 = (c & (1u << 9)) != 0;
  // All three are required because ShaBlocks is compiled for exactly this set of extensions.
  return sha && sse41 && ssse3;
}

// The state is kept in the two registers the instructions take: ABEF and CDGH.
__attribute__((target("sha,sse4.1,ssse3"))) void ShaBlocks(std::uint32_t* state,
                                                           const std::uint8_t* data,
                                                           std::size_t blocks) {
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // The state is loaded in its plain a..h order and reshuffled into the two register layouts
  // before the loop.
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

  for (; blocks > 0; --blocks, data += 64) {
    // Kept so that the block's result can be added to the starting state after the 16 groups, as
    // PlainBlocks does.
    const __m128i abef_before = abef;
    const __m128i cdgh_before = cdgh;
    __m128i w[4];
    // Sixteen groups of four words make the 64 rounds. w is a ring of four slots, indexed by group
    // & 3.
    for (int group = 0; group < 16; ++group) {
      __m128i& words = w[group & 3];
      if (group < 4) {
        // The first four groups come straight from the block, with the byte order set to match
        // LoadU32be.
        words = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * group)), byte_swap);
      } else {
        // w[group - 4] is the slot being replaced; the others are the three groups before.
        const __m128i& g1 = w[(group - 1) & 3];
        const __m128i& g2 = w[(group - 2) & 3];
        const __m128i& g3 = w[(group - 3) & 3];
        // msg1 and msg2 build the next four schedule words from the four groups before. This is
        // what PlainBlocks does word by word.
        words = _mm_sha256msg2_epu32(
            _mm_add_epi32(_mm_sha256msg1_epu32(words, g3), _mm_alignr_epi8(g1, g2, 4)), g1);
      }
      __m128i message = _mm_add_epi32(
          words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound + 4 * group)));
      // Each rnds2 runs two rounds on the low two words of message. The shuffle then moves the
      // upper two words down for the next two rounds.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
      message = _mm_shuffle_epi32(message, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }

  // This undoes the ABEF/CDGH layout, so state leaves in the same order PlainBlocks uses.
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  dcba = _mm_blend_epi16(feba, dchg, 0xF0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}

// Evaluated once, at static initialisation, so Blocks does not query the processor on each call.
const bool kProcessorHasSha = ProcessorHasSha();

#endif

std::atomic<bool> g_instructions_enabled{true};

void Blocks(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks) {
#ifdef QUENBREL_SHA_INSTRUCTIONS
  // A relaxed load suffices because the flag guards no other data.
  if (kProcessorHasSha && g_instructions_enabled.load(std::memory_order_relaxed)) {
    ShaBlocks(state, data, blocks);
    return;
  }
#endif
  PlainBlocks(state, data, blocks);
}

}  // namespace

void Sha256::Update(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;  // its data may be null, which memcpy must not be given
  length_ += bytes.size();
  const std::uint8_t* data = bytes.data();
  std::size_t size = bytes.size();
  // A partly filled block is completed first. If the input runs out before it is full, everything
  // stays buffered and nothing is hashed yet.
  if (buffered_ > 0) {
    const std::size_t n = std::min(size, block_.size() - buffered_);
    std::memcpy(block_.data() + buffered_, data, n);
    buffered_ += n;
    data += n;
    size -= n;
    if (buffered_ < block_.size()) return;
    Blocks(state_.data(), block_.data(), 1);
    buffered_ = 0;
  }
  // Whole blocks are hashed straight from the caller's bytes without copying. Zero blocks leaves
  // the state as it is.
  Blocks(state_.data(), data, size / 64);
  data += size / 64 * 64;
  size %= 64;
  // The remainder, fewer than 64 bytes, waits in block_ for the next Update or Finish.
  std::memcpy(block_.data(), data, size);
  buffered_ = size;
}

Sha256Digest Sha256::Finish() {
  // Taken before the padding is fed in, since the Update below adds the padding to length_.
  const std::uint64_t bits = length_ * 8;
  std::uint8_t tail[72] = {0x80};
  // The padding ends the message on a block boundary, with its length in bits in the last 8.
  const std::size_t pad = (buffered_ < 56 ? 56 : 120) - buffered_;
  // For example, with 10 bytes buffered, pad is 46, the length fills tail[46..53], and 10 + 54 =
  // 64 ends the block. With 60 bytes buffered, pad is 60 and 60 + 68 = 128 fills two blocks.
  for (int i = 0; i < 8; ++i) tail[pad + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  Update({tail, pad + 8});
  Sha256Digest digest;
  for (std::size_t i = 0; i < state_.size(); ++i) {
    for (std::size_t j = 0; j < 4; ++j) {
      // Each state word is written out most significant byte first.
      digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
    }
  }
  *this = Sha256();
  return digest;
}

Sha256Digest Sha256Of(std::span<const std::uint8_t> bytes) {
  Sha256 sha;
  sha.Update(bytes);
  return sha.Finish();
}

std::string HexDigest(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * digest.size());
  for (const std::uint8_t byte : digest) {
    // The high nibble comes first, matching how sha256sum writes each byte.
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// This only has an effect where kProcessorHasSha is true. Elsewhere the plain path runs whatever
// the flag holds.
void SetSha256InstructionsForTesting(bool enabled) { g_instructions_enabled.store(enabled); }

}  // namespace quenbrel
