#include "bitmap/bmp.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "bytes/errors.h"
#include "bytes/byte_stream.h"
#include "bytes/little_endian.h"
#include "bytes/picture_limit.h"

namespace quenbrel {
namespace {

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

constexpr std::uint32_t kOpaque = 0xFF000000;

// Rows are decoded and encoded in runs of this many pixels, so that a run's bytes always fit a
// Peek or a WriteSpace (8 pixels, the most a byte holds, divide it).
constexpr int kRunPixels = 8192;
static_assert(kRunPixels * 4 <= kFileBufferSize);

// The bytes of the file being decoded, front to back. Each byte handed out is one that the source
// handed out; a source that ends first is a kBmpReadError.
class Stream {
 public:
  explicit Stream(ByteSource& source) : source_(source) {}

  // The next size bytes (at most kFileBufferSize), valid until the next call.
  const std::uint8_t* Take(std::size_t size) {
    Settle();
    const auto bytes = source_.Peek(size);
    if (bytes.size() < size) throw Error(kBmpReadError);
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
    return source_.AtEnd();
  }

  // Hands the bytes used so far back to the source.
  void Settle() {
    source_.Skip(static_cast<std::size_t>(next_ - start_));
    start_ = next_ = end_ = nullptr;
  }

 private:
  ByteSource& source_;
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
  int bits = 24;
  std::uint32_t compression = kRgb;
  std::vector<std::uint32_t> palette;  // colour values, for 1, 4 and 8 bits
  Channel red, green, blue;            // for 16 and 32 bits
  Channel alpha;                       // for 16 and 32 bits, when asked for and declared
  bool has_alpha = false;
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

// Byte-wise loops that the compiler turns into byte shuffles, given AVX2; each has an AVX2
// variant, chosen on the processor's features, looked up once. (target_clones would choose
// through an ifunc, which only ELF has.)
#if defined(__x86_64__) && defined(__GNUC__)
#define QUENBREL_AVX2_VARIANTS 1
bool HasAvx2() {
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
  return has;
}
#else
#define QUENBREL_AVX2_VARIANTS 0
#endif

// count pixels of step bytes each, blue, green and red first, into opaque colours.
template <int step>
[[gnu::always_inline]] inline void DecodeBgrLoop(const std::uint8_t* __restrict in, int count,
                                                 std::uint32_t* __restrict out) {
  for (int i = 0; i < count; ++i) out[i] = kOpaque | ColourOfBgr(in + step * i);
}

[[gnu::always_inline]] inline void EncodeBgrLoop(const std::uint32_t* __restrict in, int count,
                                                 std::uint8_t* __restrict out) {
  for (int i = 0; i < count; ++i) {
    out[3 * i] = static_cast<std::uint8_t>(in[i] >> 16);
    out[3 * i + 1] = static_cast<std::uint8_t>(in[i] >> 8);
    out[3 * i + 2] = static_cast<std::uint8_t>(in[i]);
  }
}

#if QUENBREL_AVX2_VARIANTS
[[gnu::target("avx2")]] void DecodeBgr24Avx2(const std::uint8_t* in, int count,
                                             std::uint32_t* out) {
  DecodeBgrLoop<3>(in, count, out);
}
[[gnu::target("avx2")]] void DecodeBgr32Avx2(const std::uint8_t* in, int count,
                                             std::uint32_t* out) {
  DecodeBgrLoop<4>(in, count, out);
}
[[gnu::target("avx2")]] void EncodeBgrAvx2(const std::uint32_t* in, int count, std::uint8_t* out) {
  EncodeBgrLoop(in, count, out);
}
#endif

void DecodeBgr24(const std::uint8_t* in, int count, std::uint32_t* out) {
#if QUENBREL_AVX2_VARIANTS
  if (HasAvx2()) return DecodeBgr24Avx2(in, count, out);
#endif
  DecodeBgrLoop<3>(in, count, out);
}

void DecodeBgr32(const std::uint8_t* in, int count, std::uint32_t* out) {
#if QUENBREL_AVX2_VARIANTS
  if (HasAvx2()) return DecodeBgr32Avx2(in, count, out);
#endif
  DecodeBgrLoop<4>(in, count, out);
}

void EncodeBgr(const std::uint32_t* in, int count, std::uint8_t* out) {
#if QUENBREL_AVX2_VARIANTS
  if (HasAvx2()) return EncodeBgrAvx2(in, count, out);
#endif
  EncodeBgrLoop(in, count, out);
}

// Reads the headers and the palette and moves on to the pixel data, in the order of checks that
// DecodeBmp documents.
Layout ReadLayout(Stream& in, std::int64_t size_bound, const BmpDecodeOptions& options) {
  std::uint8_t file_header[kFileHeaderSize];
  std::memcpy(file_header, in.Take(kFileHeaderSize), kFileHeaderSize);
  if (file_header[0] != 'B' || file_header[1] != 'M') throw Error(kBmpNotValid);
  const std::int32_t offset = LoadI32le(file_header + 10);

  std::uint8_t info[kV5HeaderSize] = {};
  std::memcpy(info, in.Take(4), 4);
  const std::uint32_t header_size = LoadU32le(info);
  if (header_size != kCoreHeaderSize && header_size != kInfoHeaderSize &&
      header_size != kOs2HeaderSize && header_size != kV4HeaderSize &&
      header_size != kV5HeaderSize) {
    throw Error(kBmpNotValid);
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
    throw Error(kBmpNotValid);
  }
  Layout layout;
  layout.top_down = height < 0;
  height = layout.top_down ? -height : height;
  if (!PictureFits(width, height)) throw Error(kOutOfResources);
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
    } else if (options.read_alpha && LoadU32le(info + 52) != 0) {
      layout.alpha = Channel(LoadU32le(info + 52));
      layout.has_alpha = true;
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
    if (colours > 256) throw Error(kBmpNotValid);
    const std::size_t entry = core ? 3 : 4;
    const std::uint8_t* table = in.Take(colours * entry);
    for (std::uint32_t i = 0; i < colours; ++i) {
      layout.palette.push_back(ColourOfBgr(table + i * entry));
    }
    pos += colours * entry;
  }
  // Pixel data must follow; an offset that points back into the headers is not followed.
  if (in.AtEnd()) throw Error(kBmpReadError);
  if (offset > pos) {
    in.Skip(offset - pos);
    pos = offset;
  }

  if (!rle) {
    // Refused before the picture is allocated; the rows are still checked as they are read.
    if (pos + Stride(width, bits) * height > size_bound) throw Error(kBmpReadError);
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

// Decodes count pixels of a 16-, 24- or 32-bit file into colours.
void DecodeColours(const std::uint8_t* in, const Layout& layout, int count, std::uint32_t* out) {
  if (layout.bits == 24) {
    DecodeBgr24(in, count, out);
  } else if (layout.bits == 32 && layout.compression == kRgb) {
    DecodeBgr32(in, count, out);
  } else {
    const bool wide = layout.bits == 32;
    const std::uint32_t opaque = layout.has_alpha ? 0 : kOpaque;
    for (int i = 0; i < count; ++i, in += layout.bits / 8) {
      const std::uint32_t pixel = wide ? LoadU32le(in) : LoadU16le(in);
      out[i] = (opaque | layout.alpha(pixel) << 24) | layout.red(pixel) | layout.green(pixel) << 8 |
               layout.blue(pixel) << 16;
    }
  }
}

// Decodes uncompressed rows, in the file's order, into the target's rows.
template <typename Room, typename Decode>
void ReadRows(Stream& in, const Layout& layout, Room room, BmpTarget& target, Decode decode) {
  const std::int64_t width = layout.width;
  const std::size_t padding =
      static_cast<std::size_t>(Stride(width, layout.bits)) - BytesFor(width, layout.bits);
  for (int row = 0; row < layout.height; ++row) {
    const int y = layout.top_down ? row : layout.height - 1 - row;
    auto* out = room(y);
    for (int x = 0; x < layout.width; x += kRunPixels) {
      const int count = std::min(layout.width - x, kRunPixels);
      decode(in.Take(BytesFor(count, layout.bits)), count, out + x);
    }
    target.RowDone(y);
    in.Skip(static_cast<std::int64_t>(padding));
  }
}

// Decodes RLE4 or RLE8 pixel data into the target's rows. Only a row that gets a pixel is asked
// for, so that the target of a sparse picture keeps the rest as zeros it never wrote. Data that
// ends before the picture is complete is refused; a picture whose last line is complete needs no
// end marker.
void ReadRle(Stream& in, const Layout& layout, BmpTarget& target) {
  const std::int64_t width = layout.width;
  const std::int64_t height = layout.height;
  const bool four = layout.bits == 4;
  std::int64_t x = 0;
  std::int64_t y = 0;           // counted from the bottom row, as the file stores them
  std::uint8_t* row = nullptr;  // room for row y, once it has a pixel
  const auto end_row = [&] {
    if (row != nullptr) target.RowDone(static_cast<int>(height - 1 - y));
    row = nullptr;
  };
  const auto put = [&](std::uint8_t index) {
    if (x < width && y < height) {
      if (row == nullptr) {
        row = target.IndexRow(static_cast<int>(height - 1 - y));
        std::memset(row, 0, static_cast<std::size_t>(width));
      }
      row[x] = index;
    }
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
      end_row();
      x = 0;
      ++y;
    } else if (code == 1) {
      break;
    } else if (code == 2) {
      x += in.Next();
      const std::uint8_t up = in.Next();
      if (up != 0) end_row();
      y += up;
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
  end_row();
}

// Encodes count palette indices for a file of bits per pixel.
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
template <typename Row, typename Encode>
void WriteRows(ByteSink& out, const BmpFormat& format, Row row_of, Encode encode) {
  const int width = format.width;
  const int bits = format.bits_per_pixel;
  const std::size_t padding = static_cast<std::size_t>(Stride(width, bits)) - BytesFor(width, bits);
  const std::uint8_t zeros[4] = {};
  for (int y = format.height - 1; y >= 0; --y) {
    const auto* row = row_of(y);
    for (int x = 0; x < width; x += kRunPixels) {
      const int count = std::min(width - x, kRunPixels);
      const std::size_t size = BytesFor(count, bits);
      encode(row + x, count, out.WriteSpace(size));
      out.Advance(size);
    }
    out.Write(zeros, padding);
  }
}

// The file and info headers EncodeBmp writes for a picture of width x height (both more than 0)
// at bits per pixel with colours palette entries, into headers.
constexpr std::size_t kHeadersSize = kFileHeaderSize + kInfoHeaderSize;
void StoreHeaders(int width, int height, int bits, std::size_t colours, std::uint8_t* headers) {
  const auto stride = static_cast<std::uint32_t>(Stride(width, bits));
  const auto image_size = stride * static_cast<std::uint32_t>(height);
  const auto data_start = static_cast<std::uint32_t>(kHeadersSize + 4 * colours);
  std::memset(headers, 0, kHeadersSize);
  headers[0] = 'B';
  headers[1] = 'M';
  StoreU32le(headers + 2, data_start + image_size);
  StoreU32le(headers + 10, data_start);
  std::uint8_t* info = headers + kFileHeaderSize;
  StoreU32le(info, kInfoHeaderSize);
  StoreU32le(info + 4, static_cast<std::uint32_t>(width));
  StoreU32le(info + 8, static_cast<std::uint32_t>(height));
  StoreU16le(info + 12, 1);
  StoreU16le(info + 14, static_cast<std::uint16_t>(bits));
  StoreU32le(info + 16, kRgb);
  StoreU32le(info + 20, image_size);
  StoreU32le(info + 32, static_cast<std::uint32_t>(colours));
}

}  // namespace

void DecodeBmp(ByteSource& source, BmpTarget& target, BmpDecodeOptions options) {
  try {
    Stream in(source);
    if (in.AtEnd()) {
      target.Start(BmpFormat{});
      return;
    }
    const Layout layout = ReadLayout(in, source.ExpectedRemaining(), options);
    BmpFormat format;
    format.width = layout.width;
    format.height = layout.height;
    format.bits_per_pixel = layout.bits;
    format.palette = layout.palette;
    format.alpha = layout.has_alpha;
    format.sparse = layout.compression == kRle4 || layout.compression == kRle8;
    target.Start(format);
    if (format.sparse) {
      ReadRle(in, layout, target);
    } else if (layout.bits <= 8) {
      ReadRows(
          in, layout, [&](int y) { return target.IndexRow(y); }, target,
          [&](const std::uint8_t* bytes, int count, std::uint8_t* out) {
            DecodeIndices(bytes, layout.bits, count, out);
          });
    } else {
      ReadRows(
          in, layout, [&](int y) { return target.ColourRow(y); }, target,
          [&](const std::uint8_t* bytes, int count, std::uint32_t* out) {
            DecodeColours(bytes, layout, count, out);
          });
    }
    // What was read is the source's no more: the caller may read on after the picture.
    in.Settle();
  } catch (const IoError&) {
    throw Error(kBmpReadError);
  }
}

void EncodeBmp(const BmpFormat& format, BmpRowSource& rows, ByteSink& sink) {
  const int bits = format.bits_per_pixel;
  if ((bits != 1 && bits != 4 && bits != 8 && bits != 24) ||
      format.palette.size() > (bits <= 8 ? std::size_t{1} << bits : 0)) {
    throw std::invalid_argument("EncodeBmp: a depth it does not write, or a palette beyond it");
  }
  if (format.width <= 0 || format.height <= 0) return;
  std::uint8_t headers[kHeadersSize];
  StoreHeaders(format.width, format.height, bits, format.palette.size(), headers);
  sink.Write(headers, sizeof headers);
  for (const std::uint32_t colour : format.palette) {
    const std::uint8_t entry[4] = {static_cast<std::uint8_t>(colour >> 16),
                                   static_cast<std::uint8_t>(colour >> 8),
                                   static_cast<std::uint8_t>(colour), 0};
    sink.Write(entry, sizeof entry);
  }
  if (format.Indexed()) {
    WriteRows(
        sink, format, [&](int y) { return rows.IndexRow(y); },
        [bits](const std::uint8_t* in, int count, std::uint8_t* bytes) {
          EncodeIndices(in, bits, count, bytes);
        });
  } else {
    WriteRows(
        sink, format, [&](int y) { return rows.ColourRow(y); }, EncodeBgr);
  }
}

Bmp24File::Bmp24File(int width, int height)
    : width_(width),
      height_(height),
      stride_(static_cast<std::size_t>(Stride(width, 24))),
      size_(kHeadersSize + stride_ * static_cast<std::size_t>(height)),
      bytes_(AllocatePixels<std::uint8_t>(static_cast<std::int64_t>(size_), false)) {
  StoreHeaders(width, height, 24, 0, bytes_.get());
  const std::size_t padding = stride_ - BytesFor(width, 24);
  if (padding == 0) return;
  for (int y = 0; y < height; ++y) std::memset(Pixel(width, y), 0, padding);
}

std::uint8_t* Bmp24File::Pixel(int x, int y) const {
  return bytes_.get() + kHeadersSize + static_cast<std::size_t>(height_ - 1 - y) * stride_ +
         3 * static_cast<std::size_t>(x);
}

void Bmp24File::SetRow(int x, int y, const std::uint32_t* colours, int count) {
  EncodeBgr(colours, count, Pixel(x, y));
}

void Bmp24File::GetRow(int x, int y, std::uint32_t* colours, int count) const {
  const std::uint8_t* bgr = Pixel(x, y);
  for (int i = 0; i < count; ++i) colours[i] = ColourOfBgr(bgr + 3 * i);
}

}  // namespace quenbrel
