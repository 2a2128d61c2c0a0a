/*
 * TBitmap keeps one picture either as 32-bit true-colour words or as byte indices with a palette,
 * and never both. Resize builds fresh buffers and swaps them in only after every allocation
 * succeeds. Row reads and writes clip to the picture, and a write first turns a palette picture
 * into true colour. Load decodes through Loader, a BmpTarget that fills buffers of its own and
 * hands them over in Commit only after DecodeBmp returns. SaveTo feeds the buffers straight to
 * EncodeBmp, and every change ends in Changed().
 */
#include "bitmap/bitmap.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>

#include "bitmap/bmp.h"

namespace quenbrel {
namespace {

// White in the 0x00BBGGRR form used across the interface, with no opaque byte.
constexpr std::uint32_t kWhite = 0x00FFFFFF;
constexpr std::uint32_t kOpaque = 0xFF000000;  // the top byte of every stored true-colour word

// Error texts name the file by its full path, as the user would find it.
// The palette entry that new area gets: white, added to the palette when it has room, else the
// nearest colour.
std::uint8_t WhiteIndex(std::vector<std::uint32_t>& palette, int bits) {
  const auto found = std::find(palette.begin(), palette.end(), kWhite);
  if (found != palette.end()) return static_cast<std::uint8_t>(found - palette.begin());
  // The palette has room while it holds fewer than 2^bits entries; at 4 bits, a 12-entry palette
  // takes white at index 12.
  if (palette.size() < (std::size_t{1} << bits)) {
    palette.push_back(kWhite);
    return static_cast<std::uint8_t>(palette.size() - 1);
  }
  // Nearest by squared RGB distance to white. The strict < keeps the lower index on a tie.
  std::size_t best = 0;
  int best_distance = -1;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    // The low byte is red, then green, then blue.
    const int dr = 255 - static_cast<int>(palette[i] & 0xFF);
    const int dg = 255 - static_cast<int>((palette[i] >> 8) & 0xFF);
    const int db = 255 - static_cast<int>((palette[i] >> 16) & 0xFF);
    const int distance = dr * dr + dg * dg + db * db;
    if (best_distance < 0 || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return static_cast<std::uint8_t>(best);
}

}  // namespace

void TBitmap::CheckSize(std::int64_t width, std::int64_t height) {
  if (!PictureFits(width, height)) throw Error(kOutOfResources);
}

void TBitmap::Changed() const {
  if (on_change_) on_change_();
}

void TBitmap::SetWidth(int width) { Resize(width, height_); }

void TBitmap::SetHeight(int height) { Resize(width_, height); }

void TBitmap::Resize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  // An unchanged size returns before any allocation and without calling Changed().
  if (width == width_ && height == height_) return;
  // This throws before anything is touched, so an oversize request leaves the bitmap as it was.
  CheckSize(width, height);

  // A bitmap with no buffers keeps nothing, so all of the new area is filled.
  const bool has_pixels = words_ || indices_;
  const int kept_width = has_pixels ? std::min(width, width_) : 0;
  const int kept_height = has_pixels ? std::min(height, height_) : 0;
  const std::int64_t pixels = std::int64_t{width} * height;
  // WhiteIndex may append to this copy; palette_ takes it only after the allocation below has
  // succeeded.
  std::vector<std::uint32_t> palette = palette_;
  PixelBuffer<std::uint32_t> words;
  PixelBuffer<std::uint8_t> indices;
  // Copies the kept part of the picture and fills the rest with fill; rows of the old width are
  // copied as one block, so that a tall picture of narrow rows costs no loop per row.
  const auto build = [&](auto* to, const auto* from, auto fill) {
    const std::int64_t kept_end = std::int64_t{kept_height} * width;
    // With the width unchanged, 100 x 50 to 100 x 80 copies 5000 entries in one block, then fills
    // entries 5000 to 8000.
    if (kept_width == width && width == width_) {
      std::copy_n(from, kept_end, to);
    } else {
      // Narrowing 100 to 60 copies 60 entries from each old row, stepping by the old width of 100.
      for (int y = 0; y < kept_height; ++y) {
        auto* row = to + std::int64_t{y} * width;
        std::copy_n(from + std::int64_t{y} * width_, kept_width, row);
        std::fill(row + kept_width, row + width, fill);
      }
    }
    std::fill(to + kept_end, to + pixels, fill);
  };
  // A zero-pixel size leaves both buffers null, and the empty picture keeps its size and palette.
  if (pixels > 0 && IsTrueColour()) {
    words = AllocatePixels<std::uint32_t>(pixels, false);
    // New true-colour area is opaque white, 0xFFFFFFFF.
    build(words.get(), words_.get(), kOpaque | kWhite);
  } else if (pixels > 0) {
    indices = AllocatePixels<std::uint8_t>(pixels, false);
    // WhiteIndex runs only when there is new area, so a pure shrink never adds white to the
    // palette. The 0 fill then covers no positions.
    const bool grows = kept_width < width || kept_height < height;
    build(indices.get(), indices_.get(),
          grows ? WhiteIndex(palette, bits_per_pixel_) : std::uint8_t{0});
  }
  words_ = std::move(words);
  indices_ = std::move(indices);
  palette_ = std::move(palette);
  width_ = width;
  height_ = height;
  Changed();
}

std::uint32_t TBitmap::Pixel(int x, int y) const {
  std::uint32_t colour = 0;
  GetRow(x, y, &colour, 1);
  return colour;
}

void TBitmap::SetPixel(int x, int y, std::uint32_t colour) { SetRow(x, y, &colour, 1); }

void TBitmap::GetRow(int x, int y, std::uint32_t* colours, int count) const {
  if (count <= 0) return;
  // Zeroed first, so positions outside the picture read 0.
  std::fill(colours, colours + count, 0u);
  if ((!words_ && !indices_) || y < 0 || y >= height_) return;
  const std::int64_t first = std::max<std::int64_t>(x, 0);
  // These are 64-bit, so x + count cannot overflow. With x = -3, count 10 and width 5, first is 0,
  // last is 5, and writing starts at colours[3].
  const std::int64_t last = std::min<std::int64_t>(std::int64_t{x} + count, width_);
  if (first >= last) return;
  std::uint32_t* out = colours + (first - x);
  const std::int64_t start = std::int64_t{y} * width_ + first;
  if (words_) {
    const std::uint32_t* in = words_.get() + start;
    // Masking drops the opaque byte and gives back 0x00BBGGRR.
    for (std::int64_t i = first; i < last; ++i) *out++ = *in++ & kWhite;
  } else {
    const std::uint8_t* in = indices_.get() + start;
    const std::size_t entries = palette_.size();
    // An index beyond the palette reads as 0, black.
    for (std::int64_t i = first; i < last; ++i, ++in) *out++ = *in < entries ? palette_[*in] : 0u;
  }
}

void TBitmap::SetRow(int x, int y, const std::uint32_t* colours, int count) {
  // The bounds are checked before conversion, so a write entirely outside the picture leaves a
  // palette picture as it is.
  if (count <= 0 || (!words_ && !indices_) || y < 0 || y >= height_) return;
  const std::int64_t first = std::max<std::int64_t>(x, 0);
  const std::int64_t last = std::min<std::int64_t>(std::int64_t{x} + count, width_);
  if (first >= last) return;
  ConvertToTrueColour();
  const std::uint32_t* in = colours + (first - x);
  std::uint32_t* out = words_.get() + std::int64_t{y} * width_ + first;
  // The top byte is set so that every stored word stays 0xFFBBGGRR.
  for (std::int64_t i = first; i < last; ++i) *out++ = *in++ | kOpaque;
  Changed();
}

void TBitmap::ConvertToTrueColour() {
  if (IsTrueColour()) return;
  // Without indices (an empty palette picture), only the palette is dropped and the depth becomes
  // 24.
  if (indices_) {
    const std::int64_t pixels = std::int64_t{width_} * height_;
    PixelBuffer<std::uint32_t> words = AllocatePixels<std::uint32_t>(pixels, false);
    // The table has 256 entries, so any byte index is in range.
    std::array<std::uint32_t, 256> colours;
    colours.fill(kOpaque);  // indices beyond the palette are black
    for (std::size_t i = 0; i < palette_.size(); ++i) colours[i] = kOpaque | palette_[i];
    for (std::int64_t i = 0; i < pixels; ++i) words[i] = colours[indices_[i]];
    words_ = std::move(words);
    indices_.reset();
  }
  palette_.clear();
  bits_per_pixel_ = 24;
  Changed();
}

BitmapView TBitmap::View() const {
  BitmapView view;
  view.width = width_;
  view.height = height_;
  view.true_colour = IsTrueColour();
  view.palette = palette_;
  // With neither buffer, pixels stays null and stride stays 0.
  if (words_) {
    view.pixels = reinterpret_cast<const std::uint8_t*>(words_.get());
    view.stride = static_cast<std::size_t>(width_) * sizeof(std::uint32_t);
  } else if (indices_) {
    view.pixels = indices_.get();
    view.stride = static_cast<std::size_t>(width_);
  }
  return view;
}

// Takes a decoded picture into buffers of its own, which the bitmap takes over only once the
// whole file has been decoded.
class TBitmap::Loader final : public BmpTarget {
 public:
  explicit Loader(std::vector<std::uint8_t>* alpha) : alpha_out_(alpha) {}

  // DecodeBmp calls Start once, before any rows. It records the format and allocates the buffers.
  void Start(const BmpFormat& format) override {
    format_ = format;
    palette_.assign(format.palette.begin(), format.palette.end());
    const std::int64_t pixels = std::int64_t{format.width} * format.height;
    // A zero-pixel file allocates nothing, which matches an empty bitmap.
    if (pixels == 0) return;
    if (format.Indexed()) {
      // Rows an RLE file leaves out must read as index 0.
      indices_ = AllocatePixels<std::uint8_t>(pixels, format.sparse);
    } else {
      words_ = AllocatePixels<std::uint32_t>(pixels, false);
    }
    // Alpha is kept only when the caller asked for it and the file declares it. An allocation
    // failure becomes kOutOfResources.
    if (alpha_out_ != nullptr && format.alpha) {
      try {
        alpha_.resize(static_cast<std::size_t>(pixels));
      } catch (const std::bad_alloc&) {
        throw Error(kOutOfResources);
      }
    }
  }

  std::uint8_t* IndexRow(int y) override { return indices_.get() + Offset(y); }
  std::uint32_t* ColourRow(int y) override { return words_.get() + Offset(y); }

  void RowDone(int y) override {
    // An empty alpha_ means no alpha is wanted, so the words are left as decoded.
    if (alpha_.empty()) return;
    // The bitmap keeps opaque words; the alpha goes to the caller.
    std::uint32_t* row = words_.get() + Offset(y);
    std::uint8_t* alpha = alpha_.data() + Offset(y);
    for (int x = 0; x < format_.width; ++x) {
      // The decoded word carries the alpha in its top byte.
      alpha[x] = static_cast<std::uint8_t>(row[x] >> 24);
      row[x] |= kOpaque;
    }
  }

  // Commit runs only after DecodeBmp returns. If decoding throws, the Loader's buffers are
  // discarded and the bitmap is untouched.
  void Commit(TBitmap& bitmap) {
    int bits = format_.Indexed() ? format_.bits_per_pixel : 24;
    // The depth the picture is saved at must hold its palette.
    while (palette_.size() > (std::size_t{1} << bits)) bits = bits == 1 ? 4 : 8;
    bitmap.words_ = std::move(words_);
    bitmap.indices_ = std::move(indices_);
    bitmap.palette_ = std::move(palette_);
    bitmap.bits_per_pixel_ = bits;
    bitmap.width_ = format_.width;
    bitmap.height_ = format_.height;
    // The caller's alpha is replaced even when it is empty.
    if (alpha_out_ != nullptr) *alpha_out_ = std::move(alpha_);
    bitmap.Changed();
  }

 private:
  std::int64_t Offset(int y) const { return std::int64_t{y} * format_.width; }

  std::vector<std::uint8_t>* alpha_out_;
  BmpFormat format_;
  PixelBuffer<std::uint32_t> words_;
  PixelBuffer<std::uint8_t> indices_;
  std::vector<std::uint32_t> palette_;
  std::vector<std::uint8_t> alpha_;
};

void TBitmap::Load(ByteSource& source, std::vector<std::uint8_t>* alpha) {
  Loader loader(alpha);
  // The decoder reads alpha only when the caller passed somewhere to put it.
  DecodeBmp(source, loader, BmpDecodeOptions{.read_alpha = alpha != nullptr});
  loader.Commit(*this);
}

void TBitmap::LoadFromBytes(std::span<const std::uint8_t> bytes) {
  MemorySource source(bytes);
  Load(source);
}

void TBitmap::SaveTo(ByteSink& sink) const {
  // The rows straight from the pixel buffer.
  class Rows final : public BmpRowSource {
   public:
    explicit Rows(const TBitmap& bitmap) : bitmap_(bitmap) {}
    const std::uint8_t* IndexRow(int y) override {
      // Rows are top first, each one width_ entries after the one before.
      return bitmap_.indices_.get() + std::int64_t{y} * bitmap_.width_;
    }
    const std::uint32_t* ColourRow(int y) override {
      return bitmap_.words_.get() + std::int64_t{y} * bitmap_.width_;
    }

   private:
    const TBitmap& bitmap_;
  } rows(*this);
  BmpFormat format;
  // The size is given only when a buffer exists, so a picture like 0 x 50 is not described to the
  // encoder with that size.
  if (words_ || indices_) {
    format.width = width_;
    format.height = height_;
  }
  format.bits_per_pixel = bits_per_pixel_;
  format.palette = palette_;
  EncodeBmp(format, rows, sink);
}

}  // namespace quenbrel
