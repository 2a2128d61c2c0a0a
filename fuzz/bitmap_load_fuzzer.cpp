// The working bitmap's BMP load on any bytes, in memory, with no file. A load either gives a
// picture within the pixel limit, every pixel of which can be read and which saves and loads back
// the same, or fails with one of the load's own error texts and leaves the bitmap as it was. An
// uncompressed file never makes the load allocate much more than its bytes can describe.
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "bitmap/bitmap.h"
#include "bytes/byte_stream.h"
#include "tests/support/bmp_file.h"

namespace quenbrel::fuzz {
namespace {

std::atomic<bool> g_watching{false};
std::atomic<std::size_t> g_largest{0};

void OnMalloc(const volatile void*, std::size_t size) {
  if (!g_watching.load(std::memory_order_relaxed)) return;
  std::size_t seen = g_largest.load(std::memory_order_relaxed);
  while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
  }
}
void OnFree(const volatile void*) {}

// The largest block the bytes of an uncompressed file can justify: a 1-bit file stored as
// 32-bit colour grows 32-fold, plus a fixed allowance for the reader's own tables. Null when the
// file may be compressed, where a few bytes can rightly describe a large picture.
std::size_t UncompressedAllowance(const std::uint8_t* data, std::size_t size) {
  if (size < 18 || data[0] != 'B' || data[1] != 'M') return 0;
  const std::uint32_t header =
      data[14] | data[15] << 8 | data[16] << 16 | static_cast<std::uint32_t>(data[17]) << 24;
  if (header == 12) return 32 * size + (std::size_t{16} << 20);
  if (header < 40 || size < 34) return 0;
  const std::uint32_t compression =
      data[30] | data[31] << 8 | data[32] << 16 | static_cast<std::uint32_t>(data[33]) << 24;
  if (compression != 0 && compression != 3) return 0;
  return 32 * size + (std::size_t{16} << 20);
}

// Loading an RLE file costs time in proportion to the picture it describes, and a few bytes can
// rightly describe one of kMaxPixels pixels; such inputs would only measure that cost. They are
// left out above this many pixels (the refusal of larger pictures is still fuzzed; the tests
// cover the pictures in between).
constexpr std::int64_t kLargestRlePicture = std::int64_t{1} << 20;

bool LargeRlePicture(const std::uint8_t* data, std::size_t size) {
  if (size < 34) return false;
  const auto i32 = [data](std::size_t at) {
    return static_cast<std::int32_t>(data[at] | data[at + 1] << 8 | data[at + 2] << 16 |
                                     static_cast<std::uint32_t>(data[at + 3]) << 24);
  };
  const std::int32_t header = i32(14);
  const std::int32_t compression = i32(30);
  if (header < 40 || (compression != 1 && compression != 2)) return false;
  const std::int64_t pixels = std::abs(std::int64_t{i32(18)}) * std::abs(std::int64_t{i32(22)});
  return pixels > kLargestRlePicture && pixels <= TBitmap::kMaxPixels;
}

std::vector<std::uint32_t> Rows(const TBitmap& bitmap, int max_pixels) {
  std::vector<std::uint32_t> pixels;
  const int width = bitmap.Width();
  if (width <= 0) return pixels;
  const int rows = std::min(bitmap.Height(), std::max(1, max_pixels / width));
  pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(std::max(rows, 0)));
  for (int y = 0; y < rows; ++y) {
    bitmap.GetRow(0, y, pixels.data() + static_cast<std::size_t>(y) * width, width);
  }
  return pixels;
}

bool IsLoadError(const std::string& text) {
  return text == "Bitmap image is not valid" || text == "Stream read error" ||
         text == "Out of system resources";
}

struct Reference {
  std::string bytes;
  std::vector<std::uint32_t> pixels;
};

std::span<const std::uint8_t> Span(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

}  // namespace
}  // namespace quenbrel::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  __sanitizer_install_malloc_and_free_hooks(quenbrel::fuzz::OnMalloc, quenbrel::fuzz::OnFree);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quenbrel;
  using namespace quenbrel::fuzz;
  static const Reference reference = [] {
    Reference r{test::Build(test::Variant::kRgb24, 5, 3), {}};
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) r.pixels.push_back(test::TrueColour(x, y));
    }
    return r;
  }();

  if (LargeRlePicture(data, size)) return -1;  // not added to the corpus
  TBitmap bitmap;
  bitmap.LoadFromBytes(Span(reference.bytes));

  g_largest = 0;
  g_watching = true;
  bool loaded = true;
  try {
    bitmap.LoadFromBytes({data, size});
  } catch (const Error& error) {
    Check(IsLoadError(error.what()), error.what());
    loaded = false;
  }
  g_watching = false;
  const std::size_t allowance = UncompressedAllowance(data, size);
  Check(allowance == 0 || g_largest <= allowance,
        "an uncompressed file made the load allocate beyond what its bytes can describe");

  if (!loaded) {
    Check(bitmap.Width() == 5 && bitmap.Height() == 3 && Rows(bitmap, 15) == reference.pixels,
          "a failed load changed the bitmap");
    return 0;
  }

  const int width = bitmap.Width();
  const int height = bitmap.Height();
  Check(width >= 0 && height >= 0, "negative size");
  Check(std::int64_t{width} * height <= TBitmap::kMaxPixels, "a picture beyond the pixel limit");
  Check(bitmap.Pixel(-1, 0) == 0 && bitmap.Pixel(width, 0) == 0 && bitmap.Pixel(0, height) == 0,
        "a colour outside the picture");
  const std::vector<std::uint32_t> pixels = Rows(bitmap, 1 << 16);
  for (const std::uint32_t c : pixels) Check(c <= 0x00FFFFFF, "a colour with high bits");

  // Small pictures must survive a save and a load unchanged. (An empty one saves as no bytes,
  // which load as 0 x 0.)
  if (width > 0 && height > 0 && std::int64_t{width} * height <= 4096) {
    MemorySink copy;
    bitmap.SaveTo(copy);
    TBitmap again;
    again.LoadFromBytes(copy.Bytes());
    Check(again.Width() == width && again.Height() == height, "the saved copy changed size");
    Check(Rows(again, 1 << 16) == pixels, "the saved copy changed colour");
  }
  return 0;
}
