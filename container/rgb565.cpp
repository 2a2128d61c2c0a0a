/*
 * Converts between 32-bit colours and RGB565 pixels stored low byte first, both in bulk and one
 * pixel at a time. One encode loop and one decode loop are compiled several times: as a baseline
 * and, on x86-64 with a GCC-style compiler, again for AVX2 and AVX-512. The first call to
 * EncodeToBytes or DecodeFromBytes asks the processor which of these it can run and keeps that
 * choice. AvailableKernels lists every variant the processor can run. The public array conversions
 * reuse the byte kernels on little-endian machines and fall back to a plain per-pixel loop
 * otherwise.
 */
#include "container/rgb565.h"

#include <bit>
#include <cstring>

#include "container/container.h"

namespace quenbrel {
namespace rgb565 {
namespace {

// Plain loops for the compiler to vectorise; memcpy of a uint16_t is a plain load or store on a
// little-endian machine.
[[gnu::always_inline]] inline void EncodeLoop(const std::uint32_t* __restrict colours,
                                              std::uint8_t* __restrict bytes, std::size_t count) {
  // Both branches store the low byte first, so the output bytes are the same on either byte order;
  // __restrict promises that colours and bytes do not overlap, which the caller must keep.
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t p = Encode(colours[i]);
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(bytes + 2 * i, &p, 2);
    } else {
      bytes[2 * i] = static_cast<std::uint8_t>(p);
      bytes[2 * i + 1] = static_cast<std::uint8_t>(p >> 8);
    }
  }
}

// Reverses EncodeLoop, assembling each pixel from its low byte first whatever the machine's byte
// order.
[[gnu::always_inline]] inline void DecodeLoop(const std::uint8_t* __restrict bytes,
                                              std::uint32_t* __restrict colours,
                                              std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint16_t p;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&p, bytes + 2 * i, 2);
    } else {
      p = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    colours[i] = Decode(p);
  }
}

using EncodeFunction = void (*)(const std::uint32_t*, std::uint8_t*, std::size_t);
using DecodeFunction = void (*)(const std::uint8_t*, std::uint32_t*, std::size_t);

void EncodeBaseline(const std::uint32_t* colours, std::uint8_t* bytes, std::size_t count) {
  EncodeLoop(colours, bytes, count);
}
void DecodeBaseline(const std::uint8_t* bytes, std::uint32_t* colours, std::size_t count) {
  DecodeLoop(bytes, colours, count);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same loops compiled for wider vectors: SSE2, all that x86-64 promises, converts a quarter
// as many pixels per instruction as AVX-512.
[[gnu::target("avx2")]] void EncodeAvx2(const std::uint32_t* colours, std::uint8_t* bytes,
                                        std::size_t count) {
  EncodeLoop(colours, bytes, count);
}
[[gnu::target("avx2")]] void DecodeAvx2(const std::uint8_t* bytes, std::uint32_t* colours,
                                        std::size_t count) {
  DecodeLoop(bytes, colours, count);
}
[[gnu::target("avx512f,avx512bw,avx512vl")]] void EncodeAvx512(const std::uint32_t* colours,
                                                               std::uint8_t* bytes,
                                                               std::size_t count) {
  EncodeLoop(colours, bytes, count);
}
[[gnu::target("avx512f,avx512bw,avx512vl")]] void DecodeAvx512(const std::uint8_t* bytes,
                                                               std::uint32_t* colours,
                                                               std::size_t count) {
  DecodeLoop(bytes, colours, count);
}

// AvailableKernels compares these with >=, so the enumerators must stay ordered from narrowest to
// widest.
enum class Isa { kBaseline, kAvx2, kAvx512 };

// __builtin_cpu_init has to run before the feature queries; AVX-512 is chosen only when all three
// features its variants are compiled for are present.
Isa BestIsa() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl")) {
    return Isa::kAvx512;
  }
  return __builtin_cpu_supports("avx2") ? Isa::kAvx2 : Isa::kBaseline;
}

// Runs once, from the static initialiser in EncodeToBytes.
EncodeFunction PickEncode() {
  switch (BestIsa()) {
    case Isa::kAvx512:
      return EncodeAvx512;
    case Isa::kAvx2:
      return EncodeAvx2;
    case Isa::kBaseline:
      break;
  }
  return EncodeBaseline;
}

DecodeFunction PickDecode() {
  switch (BestIsa()) {
    case Isa::kAvx512:
      return DecodeAvx512;
    case Isa::kAvx2:
      return DecodeAvx2;
    case Isa::kBaseline:
      break;
  }
  return DecodeBaseline;
}
#else
EncodeFunction PickEncode() { return EncodeBaseline; }
DecodeFunction PickDecode() { return DecodeBaseline; }
#endif

}  // namespace

// The baseline is always first; wider variants are added only when this processor can execute
// them, so a test can call each one returned.
std::vector<Kernel> AvailableKernels() {
  std::vector<Kernel> kernels{{"baseline", EncodeBaseline, DecodeBaseline}};
#if defined(__x86_64__) && defined(__GNUC__)
  const Isa isa = BestIsa();
  if (isa >= Isa::kAvx2) kernels.push_back({"avx2", EncodeAvx2, DecodeAvx2});
  if (isa >= Isa::kAvx512) kernels.push_back({"avx512", EncodeAvx512, DecodeAvx512});
#endif
  return kernels;
}

void EncodeToBytes(const std::uint32_t* colours, std::uint8_t* bytes, std::size_t count) {
  // A function-local static, initialised once even under concurrent first calls, so the processor
  // is queried only once.
  static const EncodeFunction encode = PickEncode();
  encode(colours, bytes, count);
}

void DecodeFromBytes(const std::uint8_t* bytes, std::uint32_t* colours, std::size_t count) {
  static const DecodeFunction decode = PickDecode();
  decode(bytes, colours, count);
}

}  // namespace rgb565

std::uint16_t EncodeRgb565(std::uint32_t colour) { return rgb565::Encode(colour); }

std::uint32_t DecodeRgb565(std::uint16_t pixel) { return rgb565::Decode(pixel); }

std::uint32_t ShownRgb565(std::uint16_t pixel) { return rgb565::Expand(pixel); }

// Keeps the top byte and rounds the other three through RGB565 and back, e.g. a low byte of 0x85
// keeps its top 5 bits, 16, and returns as 16 << 3 | 16 >> 2, which is 0x84.
void ShowAsOnDevice(std::uint32_t* colours, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    colours[i] = (colours[i] & 0xFF000000u) | rgb565::Expand(rgb565::Encode(colours[i]));
  }
}

// On a little-endian machine a uint16_t array already holds each pixel low byte first, so the byte
// kernels can write it in place.
void EncodeRgb565(const std::uint32_t* colours, std::uint16_t* pixels, std::size_t count) {
  if constexpr (std::endian::native == std::endian::little) {
    rgb565::EncodeToBytes(colours, reinterpret_cast<std::uint8_t*>(pixels), count);
  } else {
    for (std::size_t i = 0; i < count; ++i) pixels[i] = rgb565::Encode(colours[i]);
  }
}

void DecodeRgb565(const std::uint16_t* pixels, std::uint32_t* colours, std::size_t count) {
  if constexpr (std::endian::native == std::endian::little) {
    rgb565::DecodeFromBytes(reinterpret_cast<const std::uint8_t*>(pixels), colours, count);
  } else {
    for (std::size_t i = 0; i < count; ++i) colours[i] = rgb565::Decode(pixels[i]);
  }
}

}  // namespace quenbrel
