#include "bitmap/bitmap.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "files/files.h"
#include "files/little_endian.h"

namespace quenbrel {
namespace {

constexpr char kNotValid[] = "Bitmap image is not valid";
constexpr char kReadError[] = "Stream read error";

constexpr int kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;  // OS/2 1.x: 16-bit width and height, no compression
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kOs2HeaderSize = 64;
constexpr std::uint32_t kV4HeaderSize = 108;
constexpr std::uint32_t kV5HeaderSize = 124;

constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;

constexpr std::uint32_t kWhite = 0x00FFFFFF;
constexpr std::uint32_t kOpaque = 0xFF000000;  // the top byte of every stored true-colour word

// Rows are decoded and encoded in runs of this many pixels, so that a run's bytes always fit the
// file buffer (8 pixels, the most a byte holds, divide it).
constexpr int kRunPixels = 8192;
static_assert(kRunPixels * 4 <= kFileBufferSize);

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Error texts name the file by its full path, as the user would find it.
std::string FullPath(const std::string& path) {
  std::error_code error;
  const auto absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

// The system's words for a failed open, create or write; the program's own text where the
// failure is its own finding (a short write, a file it will not wait on).
std::string SystemReason(const IoError& error) {
  return error.SystemErrno() != 0 ? std::strerror(error.SystemErrno()) : error.what();
}

// The bytes of the file being decoded, front to back. Each byte handed out is one that a read
// returned; a file that ends first is a kReadError.
class Stream {
 public:
  explicit Stream(InputFile& file) : file_(file) {}

  // The next size bytes (at most kFileBufferSize), valid until the next call.
  const std::uint8_t* Take(std::size_t size) {
    Settle();
    const auto bytes = file_.Peek(size);
    if (bytes.size() < size) throw Error(kReadError);
    start_ = bytes.data();
    next_ = start_ + size;
    end_ = start_ + bytes.size();
    return start_;
  }

  std::uint8_t Next() { return next_ != end_ ? *next_++ : *Take(1); }

  void Skip(std::int64_t count) {
    while (count > 0) {
      const auto size = static_cast<std::size_t>(
          std::min<std::int64_t>(count, static_cast<std::int64_t>(kFileBufferSize)));
      Take(size);
      count -= static_cast<std::int64_t>(size);
    }
  }

  bool AtEnd() {
    Settle();
    return file_.AtEnd();
  }

 private:
  // Hands the bytes used so far back to the file.
  void Settle() {
    file_.Skip(static_cast<std::size_t>(next_ - start_));
    start_ = next_ = end_ = nullptr;
  }

  InputFile& file_;
  const std::uint8_t* start_ = nullptr;  // of the bytes the last Peek showed
  const std::uint8_t* next_ = nullptr;   // the first of them not yet used
  const std::uint8_t* end_ = nullptr;
};

// One colour channel of a 16- or 32-bit pixel, by its bit mask: the bits are taken from where the
// mask lies and scaled to 0..255, so that 5-bit white is 255. Of a channel wider than 8 bits the
// top 8 count; an empty mask gives 0.
class Channel {
 public:
  Channel() = default;
  explicit Channel(std::uint32_t mask) : mask_(mask) {
    if (mask == 0) return;
    shift_ = std::countr_zero(mask);
    const int bits = std::bit_width(mask >> shift_);
    drop_ = std::max(bits - 8, 0);
    const int top = (1 << std::min(bits, 8)) - 1;
    for (int value = 0; value <= top; ++value) {
      scale_[static_cast<std::size_t>(value)] =
          static_cast<std::uint8_t>((value * 255 + top / 2) / top);
    }
  }

  std::uint32_t operator()(std::uint32_t pixel) const {
    return scale_[((pixel & mask_) >> shift_) >> drop_];
  }

 private:
  std::uint32_t mask_ = 0;
  int shift_ = 0;
  int drop_ = 0;
  std::array<std::uint8_t, 256> scale_{};
};

// What the headers of a BMP file say.
struct Layout {
  int width = 0;
  int height = 0;  // always positive; top_down tells the row order
  bool top_down = false;
  int bits = 0;
  std::uint32_t compression = kRgb;
  std::vector<std::uint32_t> palette;  // colour values, for 1, 4 and 8 bits
  Channel red, green, blue;            // for 16 and 32 bits
};

// How many bytes a run of pixels takes at bits per pixel.
std::size_t BytesFor(std::int64_t pixels, int bits) {
  return static_cast<std::size_t>((pixels * bits + 7) / 8);
}

// How many bytes a row of a BMP file takes: its pixels, padded to 4 bytes.
std::int64_t Stride(std::int64_t width, int bits) { return (width * bits + 31) / 32 * 4; }

std::uint32_t ColourOfBgr(const std::uint8_t* bgr) {
  return std::uint32_t{bgr[0]} << 16 | std::uint32_t{bgr[1]} << 8 | bgr[2];
}

// Byte-wise loops that the compiler turns into byte shuffles, given AVX2; the processor's
// best variant is picked once, when the program starts.
#if defined(__x86_64__) && defined(__GNUC__)
#define QUENBREL_SHUFFLE_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define QUENBREL_SHUFFLE_CLONES
#endif

// count pixels of step bytes each, blue, green and red first, into stored words.
template <int step>
[[gnu::always_inline]] inline void DecodeBgrLoop(const std::uint8_t* __restrict in, int count,
                                                 std::uint32_t* __restrict out) {
  for (int i = 0; i < count; ++i) out[i] = kOpaque | ColourOfBgr(in + step * i);
}

QUENBREL_SHUFFLE_CLONES void DecodeBgr24(const std::uint8_t* in, int count, std::uint32_t* out) {
  DecodeBgrLoop<3>(in, count, out);
}

QUENBREL_SHUFFLE_CLONES void DecodeBgr32(const std::uint8_t* in, int count, std::uint32_t* out) {
  DecodeBgrLoop<4>(in, count, out);
}

QUENBREL_SHUFFLE_CLONES void EncodeBgr(const std::uint32_t* __restrict in, int count,
                                       std::uint8_t* __restrict out) {
  for (int i = 0; i < count; ++i) {
    out[3 * i] = static_cast<std::uint8_t>(in[i] >> 16);
    out[3 * i + 1] = static_cast<std::uint8_t>(in[i] >> 8);
    out[3 * i + 2] = static_cast<std::uint8_t>(in[i]);
  }
}

// Reads the headers and the palette and moves on to the pixel data. A file with several faults is
// refused for the one checked first: the header's fields before whether the rest of the header is
// there, the pixel limit before the palette, and all of them before the pixel data.
Layout ReadLayout(Stream& in, std::int64_t size_bound) {
  std::uint8_t file_header[kFileHeaderSize];
  std::memcpy(file_header, in.Take(kFileHeaderSize), kFileHeaderSize);
  if (file_header[0] != 'B' || file_header[1] != 'M') throw Error(kNotValid);
  const std::int32_t offset = LoadI32le(file_header + 10);

  std::uint8_t info[kV5HeaderSize] = {};
  std::memcpy(info, in.Take(4), 4);
  const std::uint32_t header_size = LoadU32le(info);
  if (header_size != kCoreHeaderSize && header_size != kInfoHeaderSize &&
      header_size != kOs2HeaderSize && header_size != kV4HeaderSize &&
      header_size != kV5HeaderSize) {
    throw Error(kNotValid);
  }
  const bool core = header_size == kCoreHeaderSize;
  // Of an OS/2 2.x header only the fields it shares with the Windows header are decoded; the
  // rest must be there, but is checked only once the fields have been.
  const std::uint32_t decoded = core                           ? kCoreHeaderSize
                                : header_size >= kV4HeaderSize ? header_size
                                                               : kInfoHeaderSize;
  std::memcpy(info + 4, in.Take(decoded - 4), decoded - 4);

  std::int64_t width = 0;
  std::int64_t height = 0;
  int planes = 0;
  int bits = 0;
  std::uint32_t compression = kRgb;
  std::uint32_t colours_used = 0;
  if (core) {
    width = static_cast<std::int16_t>(LoadU16le(info + 4));
    height = static_cast<std::int16_t>(LoadU16le(info + 6));
    planes = LoadU16le(info + 8);
    bits = LoadU16le(info + 10);
  } else {
    width = LoadI32le(info + 4);
    height = LoadI32le(info + 8);
    planes = LoadU16le(info + 12);
    bits = LoadU16le(info + 14);
    compression = LoadU32le(info + 16);
    colours_used = LoadU32le(info + 32);
  }

  const bool known_bits =
      bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
  const bool known_compression = compression == kRgb || (bits == 4 && compression == kRle4) ||
                                 (bits == 8 && compression == kRle8) ||
                                 ((bits == 16 || bits == 32) && compression == kBitFields);
  const bool rle = compression == kRle4 || compression == kRle8;
  // A top-down RLE file is not defined by the format.
  if (!known_bits || planes != 1 || !known_compression || width <= 0 || height == 0 ||
      (rle && height < 0)) {
    throw Error(kNotValid);
  }
  Layout layout;
  layout.top_down = height < 0;
  height = layout.top_down ? -height : height;
  TBitmap::CheckSize(width, height);
  layout.width = static_cast<int>(width);
  layout.height = static_cast<int>(height);
  layout.bits = bits;
  layout.compression = compression;

  in.Skip(header_size - decoded);
  std::int64_t pos = kFileHeaderSize + std::int64_t{header_size};
  if (compression == kBitFields) {
    const std::uint8_t* masks = info + 40;
    if (header_size < kV4HeaderSize) {
      masks = in.Take(12);
      pos += 12;
    }
    layout.red = Channel(LoadU32le(masks));
    layout.green = Channel(LoadU32le(masks + 4));
    layout.blue = Channel(LoadU32le(masks + 8));
  } else if (bits == 16) {
    layout.red = Channel(0x7C00);
    layout.green = Channel(0x03E0);
    layout.blue = Channel(0x001F);
  }
  if (bits <= 8) {
    const std::uint32_t colours = colours_used != 0 ? colours_used : 1u << bits;
    if (colours > 256) throw Error(kNotValid);
    const std::size_t entry = core ? 3 : 4;
    const std::uint8_t* table = in.Take(colours * entry);
    for (std::uint32_t i = 0; i < colours; ++i) {
      layout.palette.push_back(ColourOfBgr(table + i * entry));
    }
    pos += colours * entry;
  }
  // Pixel data must follow; an offset that points back into the headers is not followed.
  if (in.AtEnd()) throw Error(kReadError);
  if (offset > pos) {
    in.Skip(offset - pos);
    pos = offset;
  }

  if (!rle) {
    // Refused before the picture is allocated; the rows are still checked as they are read.
    if (pos + Stride(width, bits) * height > size_bound) throw Error(kReadError);
  }
  return layout;
}

// Decodes count pixels of a palette file into indices.
void DecodeIndices(const std::uint8_t* in, int bits, int count, std::uint8_t* out) {
  if (bits == 8) {
    std::memcpy(out, in, static_cast<std::size_t>(count));
  } else if (bits == 4) {
    for (int i = 0; i < count; ++i) out[i] = (i & 1) != 0 ? in[i / 2] & 0x0F : in[i / 2] >> 4;
  } else {
    for (int i = 0; i < count; ++i) out[i] = (in[i / 8] >> (7 - (i & 7))) & 1;
  }
}

// Decodes count pixels of a 16-, 24- or 32-bit file into stored words.
void DecodeWords(const std::uint8_t* in, const Layout& layout, int count, std::uint32_t* out) {
  if (layout.bits == 24) {
    DecodeBgr24(in, count, out);
  } else if (layout.bits == 32 && layout.compression == kRgb) {
    DecodeBgr32(in, count, out);
  } else {
    const bool wide = layout.bits == 32;
    for (int i = 0; i < count; ++i, in += layout.bits / 8) {
      const std::uint32_t pixel = wide ? LoadU32le(in) : LoadU16le(in);
      out[i] = kOpaque | layout.red(pixel) | layout.green(pixel) << 8 | layout.blue(pixel) << 16;
    }
  }
}

// Decodes uncompressed rows, in the file's order, into pixels kept top row first.
template <typename Pixel, typename Decode>
void ReadRows(Stream& in, const Layout& layout, Pixel* pixels, Decode decode) {
  const std::int64_t width = layout.width;
  const std::size_t padding =
      static_cast<std::size_t>(Stride(width, layout.bits)) - BytesFor(width, layout.bits);
  for (int row = 0; row < layout.height; ++row) {
    const int y = layout.top_down ? row : layout.height - 1 - row;
    Pixel* out = pixels + y * width;
    for (int x = 0; x < layout.width; x += kRunPixels) {
      const int count = std::min(layout.width - x, kRunPixels);
      decode(in.Take(BytesFor(count, layout.bits)), count, out + x);
    }
    in.Skip(static_cast<std::int64_t>(padding));
  }
}

// Decodes RLE4 or RLE8 pixel data into indices kept top row first, which start as 0: pixels that
// the data skips (deltas, short lines) stay 0. Data that ends before the picture is complete is
// refused; a picture whose last line is complete needs no end marker.
void ReadRle(Stream& in, const Layout& layout, std::uint8_t* indices) {
  const std::int64_t width = layout.width;
  const std::int64_t height = layout.height;
  const bool four = layout.bits == 4;
  std::int64_t x = 0;
  std::int64_t y = 0;  // counted from the bottom row, as the file stores them
  auto put = [&](std::uint8_t index) {
    if (x < width && y < height) indices[(height - 1 - y) * width + x] = index;
    ++x;
  };
  while (y < height) {
    const std::uint8_t count = in.Next();
    if (count != 0) {
      const std::uint8_t value = in.Next();
      for (int i = 0; i < count; ++i) {
        put(!four ? value : (i & 1) != 0 ? value & 0x0F : value >> 4);
      }
      continue;
    }
    const std::uint8_t code = in.Next();
    if (code == 0) {
      x = 0;
      ++y;
    } else if (code == 1) {
      break;
    } else if (code == 2) {
      x += in.Next();
      y += in.Next();
    } else {
      std::uint8_t byte = 0;
      for (int i = 0; i < code; ++i) {
        if (!four) {
          put(in.Next());
        } else {
          if ((i & 1) == 0) byte = in.Next();
          put((i & 1) != 0 ? byte & 0x0F : byte >> 4);
        }
      }
      const int bytes = four ? (code + 1) / 2 : code;
      if ((bytes & 1) != 0) in.Next();  // runs are padded to 16 bits
    }
  }
}

// The palette entry that new area gets: white, added to the palette when it has room, else the
// nearest colour.
std::uint8_t WhiteIndex(std::vector<std::uint32_t>& palette, int bits) {
  const auto found = std::find(palette.begin(), palette.end(), kWhite);
  if (found != palette.end()) return static_cast<std::uint8_t>(found - palette.begin());
  if (palette.size() < (std::size_t{1} << bits)) {
    palette.push_back(kWhite);
    return static_cast<std::uint8_t>(palette.size() - 1);
  }
  std::size_t best = 0;
  int best_distance = -1;
  for (std::size_t i = 0; i < palette.size(); ++i) {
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

// Encodes count pixels of a row for a file of bits per pixel.
void EncodeIndices(const std::uint8_t* in, int bits, int count, std::uint8_t* out) {
  if (bits == 8) {
    std::memcpy(out, in, static_cast<std::size_t>(count));
    return;
  }
  std::memset(out, 0, BytesFor(count, bits));
  for (int i = 0; i < count; ++i) {
    if (bits == 4) {
      out[i / 2] |= static_cast<std::uint8_t>((in[i] & 0x0F) << ((i & 1) != 0 ? 0 : 4));
    } else if ((in[i] & 1) != 0) {
      out[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i & 7));
    }
  }
}

// Writes rows bottom row first, each padded to 4 bytes.
template <typename Pixel, typename Encode>
void WriteRows(OutputFile& out, const Pixel* pixels, int width, int height, int bits,
               Encode encode) {
  const std::size_t padding = static_cast<std::size_t>(Stride(width, bits)) - BytesFor(width, bits);
  const std::uint8_t zeros[4] = {};
  for (int y = height - 1; y >= 0; --y) {
    const Pixel* row = pixels + std::int64_t{y} * width;
    for (int x = 0; x < width; x += kRunPixels) {
      const int count = std::min(width - x, kRunPixels);
      const std::size_t size = BytesFor(count, bits);
      encode(row + x, count, out.WriteSpace(size));
      out.Advance(size);
    }
    out.Write(zeros, padding);
  }
}

}  // namespace

void TBitmap::CheckSize(std::int64_t width, std::int64_t height) {
  if (!PictureFits(width, height)) throw Error(kOutOfResources);
}

template <typename T>
TBitmap::Buffer<T> TBitmap::Allocate(std::int64_t count, bool zeroed) {
  const std::size_t size = static_cast<std::size_t>(count) * sizeof(T);
  void* memory = nullptr;
  if (zeroed) {
    // In small pages, so that what a sparse RLE picture never writes costs nothing.
    memory = std::calloc(size, 1);
  } else if (size >= kHugePage / 2) {
    // A picture's pixels are written whole right after they are allocated: in whole huge pages
    // that costs a page fault per 2 MiB instead of one per 4 KiB, and a device-sized picture
    // takes one. Where the system has no huge pages the advice is simply not taken.
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    memory = std::aligned_alloc(kHugePage, rounded);
    if (memory != nullptr) ::madvise(memory, rounded, MADV_HUGEPAGE);
  } else {
    memory = std::malloc(size);
  }
  if (memory == nullptr) throw Error(kOutOfResources);
  return Buffer<T>(static_cast<T*>(memory));
}

void TBitmap::Changed() const {
  if (on_change_) on_change_();
}

void TBitmap::SetWidth(int width) { Resize(width, height_); }

void TBitmap::SetHeight(int height) { Resize(width_, height); }

void TBitmap::Resize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == width_ && height == height_) return;
  CheckSize(width, height);

  const bool has_pixels = words_ || indices_;
  const int kept_width = has_pixels ? std::min(width, width_) : 0;
  const int kept_height = has_pixels ? std::min(height, height_) : 0;
  const std::int64_t pixels = std::int64_t{width} * height;
  std::vector<std::uint32_t> palette = palette_;
  Buffer<std::uint32_t> words;
  Buffer<std::uint8_t> indices;
  // Copies the kept part of the picture and fills the rest with fill; rows of the old width are
  // copied as one block, so that a tall picture of narrow rows costs no loop per row.
  const auto build = [&](auto* to, const auto* from, auto fill) {
    const std::int64_t kept_end = std::int64_t{kept_height} * width;
    if (kept_width == width && width == width_) {
      std::copy_n(from, kept_end, to);
    } else {
      for (int y = 0; y < kept_height; ++y) {
        auto* row = to + std::int64_t{y} * width;
        std::copy_n(from + std::int64_t{y} * width_, kept_width, row);
        std::fill(row + kept_width, row + width, fill);
      }
    }
    std::fill(to + kept_end, to + pixels, fill);
  };
  if (pixels > 0 && IsTrueColour()) {
    words = Allocate<std::uint32_t>(pixels, false);
    build(words.get(), words_.get(), kOpaque | kWhite);
  } else if (pixels > 0) {
    indices = Allocate<std::uint8_t>(pixels, false);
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
  std::fill(colours, colours + count, 0u);
  if ((!words_ && !indices_) || y < 0 || y >= height_) return;
  const std::int64_t first = std::max<std::int64_t>(x, 0);
  const std::int64_t last = std::min<std::int64_t>(std::int64_t{x} + count, width_);
  if (first >= last) return;
  std::uint32_t* out = colours + (first - x);
  const std::int64_t start = std::int64_t{y} * width_ + first;
  if (words_) {
    const std::uint32_t* in = words_.get() + start;
    for (std::int64_t i = first; i < last; ++i) *out++ = *in++ & kWhite;
  } else {
    const std::uint8_t* in = indices_.get() + start;
    const std::size_t entries = palette_.size();
    for (std::int64_t i = first; i < last; ++i, ++in) *out++ = *in < entries ? palette_[*in] : 0u;
  }
}

void TBitmap::SetRow(int x, int y, const std::uint32_t* colours, int count) {
  if (count <= 0 || (!words_ && !indices_) || y < 0 || y >= height_) return;
  const std::int64_t first = std::max<std::int64_t>(x, 0);
  const std::int64_t last = std::min<std::int64_t>(std::int64_t{x} + count, width_);
  if (first >= last) return;
  ConvertToTrueColour();
  const std::uint32_t* in = colours + (first - x);
  std::uint32_t* out = words_.get() + std::int64_t{y} * width_ + first;
  for (std::int64_t i = first; i < last; ++i) *out++ = *in++ | kOpaque;
  Changed();
}

void TBitmap::ConvertToTrueColour() {
  if (IsTrueColour()) return;
  if (indices_) {
    const std::int64_t pixels = std::int64_t{width_} * height_;
    Buffer<std::uint32_t> words = Allocate<std::uint32_t>(pixels, false);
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
  if (words_) {
    view.pixels = reinterpret_cast<const std::uint8_t*>(words_.get());
    view.stride = static_cast<std::size_t>(width_) * sizeof(std::uint32_t);
  } else if (indices_) {
    view.pixels = indices_.get();
    view.stride = static_cast<std::size_t>(width_);
  }
  return view;
}

void TBitmap::LoadFromFile(const std::string& path) {
  InputFile file;
  try {
    file.Open(path);
  } catch (const IoError& error) {
    throw Error("Cannot open file \"" + FullPath(path) + "\". " + SystemReason(error));
  }

  Layout layout;
  Buffer<std::uint32_t> words;
  Buffer<std::uint8_t> indices;
  try {
    Stream in(file);
    if (in.AtEnd()) {
      layout.bits = 24;
    } else {
      layout = ReadLayout(in, file.Size());
      const std::int64_t pixels = std::int64_t{layout.width} * layout.height;
      if (layout.compression == kRle4 || layout.compression == kRle8) {
        indices = Allocate<std::uint8_t>(pixels, true);
        ReadRle(in, layout, indices.get());
      } else if (layout.bits <= 8) {
        indices = Allocate<std::uint8_t>(pixels, false);
        ReadRows(in, layout, indices.get(), [&](const std::uint8_t* bytes, int count, auto* out) {
          DecodeIndices(bytes, layout.bits, count, out);
        });
      } else {
        words = Allocate<std::uint32_t>(pixels, false);
        ReadRows(in, layout, words.get(), [&](const std::uint8_t* bytes, int count, auto* out) {
          DecodeWords(bytes, layout, count, out);
        });
      }
    }
  } catch (const IoError&) {
    throw Error(kReadError);
  }

  int bits = layout.bits > 8 ? 24 : layout.bits;
  // The depth the picture is saved at must hold its palette.
  while (layout.palette.size() > (std::size_t{1} << bits)) bits = bits == 1 ? 4 : 8;
  words_ = std::move(words);
  indices_ = std::move(indices);
  palette_ = std::move(layout.palette);
  bits_per_pixel_ = bits;
  width_ = layout.width;
  height_ = layout.height;
  Changed();
}

void TBitmap::SaveToFile(const std::string& path, Links links) const {
  OutputFile out;
  try {
    out.Create(path, links);
  } catch (const IoError& error) {
    throw Error("Cannot create file \"" + FullPath(path) + "\". " + SystemReason(error));
  }
  try {
    if (words_ || indices_) {
      const int bits = bits_per_pixel_;
      const auto width = static_cast<std::uint32_t>(width_);
      const auto height = static_cast<std::uint32_t>(height_);
      const auto stride = static_cast<std::uint32_t>(Stride(width, bits));
      const auto colours = static_cast<std::uint32_t>(palette_.size());
      const std::uint32_t data_start = kFileHeaderSize + kInfoHeaderSize + 4 * colours;

      std::uint8_t header[kFileHeaderSize + kInfoHeaderSize] = {'B', 'M'};
      StoreU32le(header + 2, data_start + stride * height);
      StoreU32le(header + 10, data_start);
      std::uint8_t* info = header + kFileHeaderSize;
      StoreU32le(info, kInfoHeaderSize);
      StoreU32le(info + 4, width);
      StoreU32le(info + 8, height);
      StoreU16le(info + 12, 1);
      StoreU16le(info + 14, static_cast<std::uint16_t>(bits));
      StoreU32le(info + 16, kRgb);
      StoreU32le(info + 20, stride * height);
      StoreU32le(info + 32, colours);
      out.Write(header, sizeof header);
      for (const std::uint32_t colour : palette_) {
        const std::uint8_t entry[4] = {static_cast<std::uint8_t>(colour >> 16),
                                       static_cast<std::uint8_t>(colour >> 8),
                                       static_cast<std::uint8_t>(colour), 0};
        out.Write(entry, sizeof entry);
      }
      if (words_) {
        WriteRows(out, words_.get(), width_, height_, bits, EncodeBgr);
      } else {
        WriteRows(out, indices_.get(), width_, height_, bits,
                  [bits](const std::uint8_t* in, int count, std::uint8_t* bytes) {
                    EncodeIndices(in, bits, count, bytes);
                  });
      }
    }
    out.Commit();
  } catch (const IoError& error) {
    throw Error("Stream write error \"" + FullPath(path) + "\". " + SystemReason(error));
  }
}

}  // namespace quenbrel
