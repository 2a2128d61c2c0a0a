/*
 * Loads and saves Windows BMP files for TBitmap and edits the picture it holds, which is a QImage
 * (Format_RGB32 or Format_Indexed8) alongside a separate palette list and a BMP bit depth. A load
 * opens the file, has ReadLayout check the headers and confirm that every byte the decoder will
 * read is present, and decodes RLE data with DecodeRle. It then lets QImageReader decode the file,
 * brings the result to one of the two formats, rescales narrow colour channels and overwrites the
 * rows with the RLE indices. A save writes a 40-byte header, the palette and bottom-up rows
 * through ByteSink. Every change of size or pixels ends in Changed, which calls the optional
 * on_change_ callback.
 */
#include "platform/bitmap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace quenbrel {
namespace {

// These are the user-facing texts thrown as Error; the header documents which failure gives which
// text.
constexpr char kNotValid[] = "Bitmap image is not valid";
constexpr char kReadError[] = "Stream read error";
constexpr char kWriteError[] = "Stream write error";
constexpr char kOutOfResources[] = "Out of system resources";

constexpr int kFileHeaderSize = 14;
constexpr int kCoreHeaderSize = 12;  // OS/2 1.x: 16-bit width and height, no compression
constexpr int kInfoHeaderSize = 40;
constexpr int kOs2HeaderSize = 64;
constexpr int kV4HeaderSize = 108;
constexpr int kV5HeaderSize = 124;

// Compression codes as stored at offset 16 of a Windows info header.
constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;

// Opaque white in QRgb's 0xAARRGGBB layout.
constexpr QRgb kWhite = 0xFFFFFFFFu;

// Swaps red and blue and drops alpha: QRgb 0xFF112233 (red 0x11, blue 0x33) becomes 0x00332211,
// with red in the low byte as the interface expects.
std::uint32_t ToColour(QRgb rgb) {
  return ((rgb >> 16) & 0xFFu) | (rgb & 0xFF00u) | ((rgb & 0xFFu) << 16);
}

// The inverse of ToColour, with alpha forced to 0xFF so that stored pixels stay opaque: 0x00332211
// becomes 0xFF112233.
QRgb FromColour(std::uint32_t colour) {
  return 0xFF000000u | ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu);
}

// Little-endian reads and writes, matching the byte order BMP files use.
std::uint16_t ReadU16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t ReadU32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Width and height are signed fields, so the bits are reinterpreted: 0xFFFFFF9C reads as -100.
std::int32_t ReadI32(const unsigned char* p) { return static_cast<std::int32_t>(ReadU32(p)); }

// Only the low 16 bits of v are stored.
void WriteU16(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

void WriteU32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// Error texts name the file by its full path, as the user would find it.
std::string FullPath(const std::string& path) {
  // The error_code overload does not throw; on failure the path is used as given.
  std::error_code error;
  const auto absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

// Owns a descriptor and closes it on destruction unless Close has already done so.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }
  // Closes now and reports whether the last buffered data reached the disk.
  bool Close() {
    // fd_ is set to -1 before closing, so the destructor skips the descriptor even when close
    // fails.
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Reads the file in blocks, so that decoding RLE data costs no system call per byte.
class ByteSource {
 public:
  // Reads forward from offset through a 64 KiB buffer, refilling when the buffer is used up.
  ByteSource(int fd, std::int64_t offset) : fd_(fd), offset_(offset) {}

  // False at the end of the file.
  bool Next(std::uint8_t& byte) {
    if (pos_ == end_ && !Fill()) return false;
    byte = buffer_[pos_++];
    return true;
  }

 private:
  bool Fill() {
    for (;;) {
      // pread leaves the descriptor's own offset untouched, so later readers of the same
      // descriptor are unaffected.
      const ssize_t got = ::pread(fd_, buffer_.data(), buffer_.size(), offset_);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw Error(kReadError);
      offset_ += got;
      pos_ = 0;
      end_ = static_cast<std::size_t>(got);
      // A read of 0 bytes is the end of the file; pos_ and end_ are both 0, so the next call tries
      // to read again.
      return got > 0;
    }
  }

  int fd_;
  std::int64_t offset_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(64 * 1024);
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

// Reads exactly size bytes at offset; false when the file ends first.
bool ReadAt(int fd, std::int64_t offset, unsigned char* data, std::size_t size) {
  // pread may return fewer bytes than asked for, so the read loops until size bytes have arrived;
  // interrupted reads are retried.
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, data + done, size - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Error(kReadError);
    if (got == 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// What the headers of a BMP file say, checked against the file's size before any pixel is read.
struct BmpLayout {
  // Fields filled by ReadLayout; width and height have already been checked to be positive and
  // within kMaxPixels.
  int width = 0;
  int height = 0;  // always positive; top_down tells the row order
  bool top_down = false;
  int bits = 0;
  std::uint32_t compression = kRgb;
  std::int64_t data_start = 0;
  // Bits of red, green and blue in a 16- or 32-bit pixel (8 for 24-bit and palette files).
  int channel_bits[3] = {8, 8, 8};
};

// Mirrors where Qt's BMP reader looks for each part of the file, so that every byte it will
// read is known to be there. Qt itself would fill the rows it cannot read with whatever the
// allocator returned.
BmpLayout ReadLayout(int fd, std::int64_t file_size) {
  // Sized for the largest header, so that every variant fits; zero-filled so that unread fields
  // read as 0.
  unsigned char head[kFileHeaderSize + kV5HeaderSize] = {};
  // A file shorter than the 14-byte file header is a read error rather than "not valid".
  if (file_size < kFileHeaderSize || !ReadAt(fd, 0, head, kFileHeaderSize)) {
    throw Error(kReadError);
  }
  if (head[0] != 'B' || head[1] != 'M') throw Error(kNotValid);
  // Only the 4-byte header size is read at first, since it decides how many more bytes to read.
  if (!ReadAt(fd, kFileHeaderSize, head + kFileHeaderSize, 4)) throw Error(kReadError);

  const std::uint32_t header_size = ReadU32(head + kFileHeaderSize);
  if (header_size != kCoreHeaderSize && header_size != kInfoHeaderSize &&
      header_size != kOs2HeaderSize && header_size != kV4HeaderSize &&
      header_size != kV5HeaderSize) {
    throw Error(kNotValid);
  }
  const bool core = header_size == kCoreHeaderSize;
  // Qt reads the 40 fields of the Windows header from an OS/2 2.x header and skips the rest.
  const std::size_t fields = core                           ? kCoreHeaderSize
                             : header_size >= kV4HeaderSize ? header_size
                                                            : kInfoHeaderSize;
  // Reads the rest of the header fields: 8 more bytes for a core header, 36 for the 40- and
  // 64-byte headers, and 104 for a 108-byte header.
  if (!ReadAt(fd, kFileHeaderSize + 4, head + kFileHeaderSize + 4, fields - 4)) {
    throw Error(kReadError);
  }
  const unsigned char* info = head + kFileHeaderSize;

  std::int64_t width = 0;
  std::int64_t height = 0;
  int planes = 0;
  int bits = 0;
  std::uint32_t compression = kRgb;
  std::uint32_t colours_used = 0;
  if (core) {
    // The core header holds 16-bit signed width and height at offsets 4 and 6, and has no
    // compression or colour-count fields.
    width = static_cast<std::int16_t>(ReadU16(info + 4));
    height = static_cast<std::int16_t>(ReadU16(info + 6));
    planes = ReadU16(info + 8);
    bits = ReadU16(info + 10);
  } else {
    width = ReadI32(info + 4);
    height = ReadI32(info + 8);
    planes = ReadU16(info + 12);
    bits = ReadU16(info + 14);
    compression = ReadU32(info + 16);
    colours_used = ReadU32(info + 32);
  }

  // Accepts only the known bit depths and the compression that suits each of them, one plane, a
  // positive width and a nonzero height.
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
  const bool top_down = height < 0;
  height = top_down ? -height : height;
  // Both factors are below 2^31, so the 64-bit product cannot overflow.
  if (width * height > TBitmap::kMaxPixels) throw Error(kOutOfResources);

  // pos follows the reader past the header, the optional colour masks and the palette, giving the
  // earliest place the pixel data can start.
  std::int64_t pos = kFileHeaderSize + header_size;
  int channel_bits[3] = {8, 8, 8};
  if (bits == 16 && compression == kRgb) {
    // A 16-bit file without bit fields has 5 bits for each of red, green and blue.
    channel_bits[0] = channel_bits[1] = channel_bits[2] = 5;
  } else if (compression == kBitFields) {
    unsigned char masks[12] = {};
    if (header_size >= kV4HeaderSize) {
      // V4 and V5 headers hold the three masks at offset 40 of the info header; the shorter
      // headers have them as 12 bytes after the header.
      std::memcpy(masks, info + 40, sizeof masks);
    } else {
      if (!ReadAt(fd, pos, masks, sizeof masks)) throw Error(kReadError);
      pos += 12;
    }
    // Counts the bits in each mask: the mask 0xF800 gives 5 and 0x07E0 gives 6.
    for (int i = 0; i < 3; ++i) channel_bits[i] = std::popcount(ReadU32(masks + 4 * i));
  }
  if (bits <= 8) {
    // A colour count of 0 means 2^bits entries. Core palette entries are 3 bytes and the others 4,
    // so an 8-bit Windows file with a count of 0 has a 1024-byte palette.
    const std::int64_t colours = colours_used != 0 ? colours_used : (1u << bits);
    if (colours > 256) throw Error(kNotValid);
    pos += colours * (core ? 3 : 4);
  }
  // Qt reads the palette and stops when the file ends right after it.
  if (pos >= file_size) throw Error(kReadError);
  const std::int32_t offset = ReadI32(head + 10);
  // The header's data offset is used only when it lies beyond pos; otherwise the pixel data is
  // taken to start right after the palette.
  const std::int64_t data_start = offset >= 0 && offset > pos ? offset : pos;

  if (!rle) {
    // Rows are padded to 4 bytes: a width of 3 at 24 bits gives (72 + 31) / 32 * 4 = 12. RLE data
    // is skipped here because its length is only known while decoding, and DecodeRle throws if the
    // data runs out.
    const std::int64_t stride = (width * bits + 31) / 32 * 4;
    if (data_start + stride * height > file_size) throw Error(kReadError);
  }
  BmpLayout layout{
      static_cast<int>(width), static_cast<int>(height), top_down, bits, compression, data_start};
  std::copy(channel_bits, channel_bits + 3, layout.channel_bits);
  return layout;
}

// Qt widens a channel of fewer than 8 bits by shifting it up, so that 5-bit white becomes 248;
// scale it to the full range instead, as the picture means it.
void WidenNarrowChannels(QImage& image, const BmpLayout& layout) {
  // Builds one lookup table per channel that maps an 8-bit value to its rescaled value.
  std::uint8_t tables[3][256];
  bool needed = false;
  for (int c = 0; c < 3; ++c) {
    const int bits = layout.channel_bits[c];
    for (int value = 0; value < 256; ++value) {
      // Channels of 8 bits, or with an empty mask, map each value to itself.
      if (bits <= 0 || bits >= 8) {
        tables[c][value] = static_cast<std::uint8_t>(value);
        continue;
      }
      const int top = (1 << bits) - 1;
      const int v = value >> (8 - bits);
      // Rounds to the nearest full-range value: at 5 bits, 248 gives v = 31 and (31 * 255 + 15) /
      // 31 = 255, while 8 gives v = 1 and 270 / 31 = 8.
      tables[c][value] = static_cast<std::uint8_t>((v * 255 + top / 2) / top);
    }
    needed = needed || (bits > 0 && bits < 8);
  }
  // If no channel is narrow (24-bit files, for example), the image is left untouched.
  if (!needed) return;
  for (int y = 0; y < image.height(); ++y) {
    auto* pixel = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x, ++pixel) {
      *pixel = qRgb(tables[0][qRed(*pixel)], tables[1][qGreen(*pixel)], tables[2][qBlue(*pixel)]);
    }
  }
}

// Decodes RLE4 or RLE8 pixel data into palette indices, top row first. Pixels that the data
// skips (deltas, short lines) stay 0; data that ends before the picture is complete is refused.
std::vector<std::uint8_t> DecodeRle(int fd, const BmpLayout& layout) {
  const std::int64_t width = layout.width;
  const std::int64_t height = layout.height;
  // One index per pixel, all starting at 0; its size is bounded by the kMaxPixels check in
  // ReadLayout.
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(width * height), 0);
  ByteSource source(fd, layout.data_start);
  const bool four = layout.bits == 4;
  std::int64_t x = 0;
  std::int64_t y = 0;  // counted from the bottom row, as the file stores them
  auto next = [&source]() {
    std::uint8_t byte = 0;
    if (!source.Next(byte)) throw Error(kReadError);
    return byte;
  };
  // A pixel past the right edge or the top is dropped, but x still advances, so the data stays in
  // step.
  auto put = [&](std::uint8_t index) {
    if (x < width && y < height) {
      // Flips the rows: file row 0, the bottom row, goes to index row height - 1.
      indices[static_cast<std::size_t>((height - 1 - y) * width + x)] = index;
    }
    ++x;
  };
  // Decoding ends once y reaches height (usually after the last end-of-line) or at an
  // end-of-bitmap code; running out of data before then throws a read error through next.
  while (y < height) {
    // An encoded run: a count, then one value. In RLE4 the value's two nibbles alternate, high
    // first, so count 5 with 0x12 gives 1, 2, 1, 2, 1.
    const std::uint8_t count = next();
    if (count != 0) {
      const std::uint8_t value = next();
      for (int i = 0; i < count; ++i) {
        put(!four ? value : (i & 1) != 0 ? value & 0x0F : value >> 4);
      }
      continue;
    }
    // The escape codes are 0 for end of line, 1 for end of bitmap, 2 for a delta of (dx, dy), and
    // any higher value for an absolute run of that many pixels.
    const std::uint8_t code = next();
    if (code == 0) {
      x = 0;
      ++y;
    } else if (code == 1) {
      break;
    } else if (code == 2) {
      x += next();
      y += next();
    } else {
      std::uint8_t byte = 0;
      for (int i = 0; i < code; ++i) {
        if (!four) {
          put(next());
        } else {
          if ((i & 1) == 0) byte = next();
          put((i & 1) != 0 ? byte & 0x0F : byte >> 4);
        }
      }
      // Absolute runs are padded to an even byte count: RLE8 with code 3 takes 3 bytes plus 1 pad
      // byte, and RLE4 with code 5 takes 3 bytes plus 1 pad byte.
      const int bytes = four ? (code + 1) / 2 : code;
      if ((bytes & 1) != 0) next();  // runs are padded to 16 bits
    }
  }
  return indices;
}

// The palette entry that new area gets: white, added to the palette when it has room, else the
// nearest colour.
int WhiteIndex(QList<QRgb>& palette, int bits) {
  const auto found = std::find(palette.begin(), palette.end(), kWhite);
  if (found != palette.end()) return static_cast<int>(found - palette.begin());
  // A palette has room while it has fewer than 2^bits entries: a 4-bit palette of 12 entries gets
  // white at index 12.
  if (palette.size() < (qsizetype{1} << bits)) {
    palette.push_back(kWhite);
    return static_cast<int>(palette.size() - 1);
  }
  // With a full palette, the entry with the least squared RGB distance to white is chosen; ties
  // keep the lower index.
  int best = 0;
  int best_distance = -1;
  for (int i = 0; i < palette.size(); ++i) {
    const int dr = 255 - qRed(palette[i]);
    const int dg = 255 - qGreen(palette[i]);
    const int db = 255 - qBlue(palette[i]);
    const int distance = dr * dr + dg * dg + db * db;
    if (best_distance < 0 || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return best;
}

// Collects the bytes of a file being written and hands them to the system in large blocks.
class ByteSink {
 public:
  // Put flushes each full 64 KiB block; the caller must call Flush to write what remains.
  explicit ByteSink(int fd) : fd_(fd) { buffer_.reserve(kBlock); }

  void Put(const unsigned char* data, std::size_t size) {
    while (size > 0) {
      const std::size_t take = std::min(size, kBlock - buffer_.size());
      buffer_.insert(buffer_.end(), data, data + take);
      data += take;
      size -= take;
      if (buffer_.size() == kBlock) Flush();
    }
  }

  void Flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
      // write may take only part of the buffer, so it loops; a return of 0 counts as a write
      // error.
      const ssize_t put = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) throw Error(kWriteError);
      done += static_cast<std::size_t>(put);
    }
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;
  int fd_;
  std::vector<unsigned char> buffer_;
};

}  // namespace

// The callback is optional; no notification is sent while none is set.
void TBitmap::Changed() const {
  if (on_change_) on_change_();
}

void TBitmap::SetWidth(int width) { Resize(width, height_); }

void TBitmap::SetHeight(int height) { Resize(width_, height); }

void TBitmap::Resize(int width, int height) {
  // Negative sizes are clamped to 0. An unchanged size returns before any work and sends no
  // notification.
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == width_ && height == height_) return;
  // The product is computed in 64 bits so that large ints cannot overflow.
  if (std::int64_t{width} * height > kMaxPixels) throw Error(kOutOfResources);

  QImage next;
  // Works on copies, since WhiteIndex may add white to the palette; members are only assigned
  // after every allocation has succeeded, so a throw leaves the bitmap as it was.
  QList<QRgb> palette = palette_;
  // With a zero dimension the image stays null, but width_ and height_ still take the new values.
  if (width > 0 && height > 0) {
    const bool true_colour = IsTrueColour();
    next = QImage(width, height, true_colour ? QImage::Format_RGB32 : QImage::Format_Indexed8);
    if (next.isNull()) throw Error(kOutOfResources);
    const int kept_width = image_.isNull() ? 0 : std::min(width, image_.width());
    const int kept_height = image_.isNull() ? 0 : std::min(height, image_.height());
    if (true_colour) {
      next.fill(kWhite);
    } else {
      // A palette picture is filled with white only when new area appears; otherwise every pixel
      // is copied from the old image.
      if (kept_width < width || kept_height < height) {
        next.fill(static_cast<uint>(WhiteIndex(palette, bits_per_pixel_)));
      }
      next.setColorTable(palette);
    }
    // Format_RGB32 rows take 4 bytes per pixel and Format_Indexed8 rows take 1.
    const std::size_t row_bytes = static_cast<std::size_t>(kept_width) * (true_colour ? 4 : 1);
    for (int y = 0; y < kept_height; ++y) {
      std::memcpy(next.scanLine(y), image_.constScanLine(y), row_bytes);
    }
  }
  image_ = std::move(next);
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
  // The run is zeroed first, so positions outside the picture read as 0.
  std::fill(colours, colours + count, 0u);
  if (image_.isNull() || y < 0 || y >= image_.height()) return;
  // Clips the run to the picture: x = -2 with count 5 in a 10-pixel row gives first 0 and last 3,
  // and output starts at colours + 2.
  const std::int64_t first = std::max<std::int64_t>(x, 0);
  const std::int64_t last = std::min<std::int64_t>(std::int64_t{x} + count, image_.width());
  if (first >= last) return;
  std::uint32_t* out = colours + (first - x);
  if (IsTrueColour()) {
    const auto* in = reinterpret_cast<const QRgb*>(image_.constScanLine(y)) + first;
    for (std::int64_t i = first; i < last; ++i) *out++ = ToColour(*in++);
  } else {
    // Indices beyond the palette (a damaged file) read as black, as Qt paints them.
    const uchar* in = image_.constScanLine(y) + first;
    const auto entries = palette_.size();
    for (std::int64_t i = first; i < last; ++i, ++in) {
      *out++ = *in < entries ? ToColour(palette_[*in]) : 0u;
    }
  }
}

void TBitmap::SetRow(int x, int y, const std::uint32_t* colours, int count) {
  if (count <= 0 || image_.isNull() || y < 0 || y >= image_.height()) return;
  const std::int64_t first = std::max<std::int64_t>(x, 0);
  const std::int64_t last = std::min<std::int64_t>(std::int64_t{x} + count, image_.width());
  if (first >= last) return;
  // Conversion happens only when at least one pixel will be stored; it sends its own change
  // notification before the one below.
  if (!IsTrueColour()) ConvertToTrueColour();
  const std::uint32_t* in = colours + (first - x);
  auto* out = reinterpret_cast<QRgb*>(image_.scanLine(y)) + first;
  for (std::int64_t i = first; i < last; ++i) *out++ = FromColour(*in++);
  Changed();
}

void TBitmap::ConvertToTrueColour() {
  if (IsTrueColour()) return;
  if (!image_.isNull()) {
    QImage converted = image_.convertToFormat(QImage::Format_RGB32);
    if (converted.isNull()) throw Error(kOutOfResources);
    image_ = std::move(converted);
  }
  // An empty picture also drops its palette and becomes 24-bit.
  palette_.clear();
  bits_per_pixel_ = 24;
  Changed();
}

void TBitmap::LoadFromFile(const std::string& path) {
  // O_NONBLOCK so that a FIFO cannot hang the window; it is refused below.
  FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  // errno is saved before FullPath can change it.
  if (file.Get() < 0) {
    const int error = errno;
    throw Error("Cannot open file \"" + FullPath(path) + "\". " + std::strerror(error));
  }
  struct stat status {};
  if (::fstat(file.Get(), &status) != 0) throw Error(kReadError);
  if (!S_ISREG(status.st_mode)) {
    // A folder gets the system's EISDIR text; FIFOs, devices and other non-regular files get "Not
    // a regular file".
    const char* reason = S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "Not a regular file";
    throw Error("Cannot open file \"" + FullPath(path) + "\". " + reason);
  }

  // A zero-byte file gives an empty true-colour picture without parsing any header.
  if (status.st_size == 0) {
    image_ = QImage();
    palette_.clear();
    bits_per_pixel_ = 24;
    width_ = 0;
    height_ = 0;
    Changed();
    return;
  }

  // ReadLayout runs first, so that truncated files are refused with a read error before Qt decodes
  // anything.
  const BmpLayout layout = ReadLayout(file.Get(), status.st_size);
  std::vector<std::uint8_t> rle_indices;
  if (layout.compression == kRle4 || layout.compression == kRle8) {
    rle_indices = DecodeRle(file.Get(), layout);
  }

  QFile device;
  // DontCloseHandle leaves the descriptor owned by FileHandle, which closes it when the function
  // returns.
  if (!device.open(file.Get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
    throw Error(kReadError);
  }
  QImageReader reader(&device, "bmp");
  // The format is fixed to BMP instead of being detected from the content.
  reader.setDecideFormatFromContent(false);
  // Room for kMaxPixels at 32 bits; ReadLayout has already refused anything larger.
  reader.setAllocationLimit(static_cast<int>(kMaxPixels * 4 / (1024 * 1024)) + 1);
  QImage image;
  // A decoded size that differs from the header's is reported as an invalid file.
  if (!reader.read(&image) || image.width() != layout.width || image.height() != layout.height) {
    throw Error(kNotValid);
  }

  switch (image.format()) {
    case QImage::Format_Indexed8:
      break;
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
      image = image.convertToFormat(QImage::Format_Indexed8);
      break;
    default:
      // The picture has no alpha: a colour value is 24 bits.
      image = image.convertToFormat(QImage::Format_RGB32);
      break;
  }
  if (image.isNull()) throw Error(kOutOfResources);
  // Only true-colour images are rescaled; palette images keep Qt's colour table as it is.
  if (image.format() == QImage::Format_RGB32) WidenNarrowChannels(image, layout);
  // The RLE indices replace the rows Qt decoded. Both are stored top row first, and the vector is
  // empty only for files without RLE.
  if (!rle_indices.empty()) {
    for (int y = 0; y < layout.height; ++y) {
      std::memcpy(image.scanLine(y),
                  rle_indices.data() + static_cast<std::size_t>(y) * layout.width,
                  static_cast<std::size_t>(layout.width));
    }
  }

  const bool palette = image.format() == QImage::Format_Indexed8;
  palette_ = palette ? image.colorTable() : QList<QRgb>();
  // A 1-bit picture stays 1-bit only while its palette fits; Qt may widen a 1-entry one.
  bits_per_pixel_ = !palette ? 24 : layout.bits == 1 && palette_.size() > 2 ? 4 : layout.bits;
  image_ = std::move(image);
  width_ = layout.width;
  height_ = layout.height;
  Changed();
}

void TBitmap::SaveToFile(const std::string& path) const {
  // O_TRUNC replaces an existing file of that name.
  FileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.Get() < 0) {
    const int error = errno;
    throw Error("Cannot create file \"" + FullPath(path) + "\". " + std::strerror(error));
  }
  // An empty picture is saved as a zero-byte file, which LoadFromFile reads back as an empty
  // picture.
  if (image_.isNull()) {
    if (!file.Close()) throw Error(kWriteError);
    return;
  }

  const int bits = bits_per_pixel_;
  const std::uint32_t width = static_cast<std::uint32_t>(image_.width());
  const std::uint32_t height = static_cast<std::uint32_t>(image_.height());
  // Rows padded to 4 bytes: 3 pixels at 24 bits gives 12 bytes, and 10 pixels at 1 bit gives 4.
  const std::uint32_t stride = (width * static_cast<std::uint32_t>(bits) + 31) / 32 * 4;
  // At most 2^bits palette entries are written, so a 4-bit palette that has grown past 16 entries
  // is cut to 16.
  const std::uint32_t colours =
      bits <= 8 ? static_cast<std::uint32_t>(std::min<qsizetype>(palette_.size(), 1 << bits)) : 0;
  // 54 header bytes plus 4 per palette entry: an 8-bit picture with 256 colours has its pixel data
  // at 1078.
  const std::uint32_t data_start = kFileHeaderSize + kInfoHeaderSize + 4 * colours;

  // The header not written below stays 0, including the reserved words, the resolutions and the
  // important-colour count.
  unsigned char header[kFileHeaderSize + kInfoHeaderSize] = {'B', 'M'};
  WriteU32(header + 2, data_start + stride * height);
  WriteU32(header + 10, data_start);
  unsigned char* info = header + kFileHeaderSize;
  WriteU32(info, kInfoHeaderSize);
  WriteU32(info + 4, width);
  // A positive height marks the rows as stored bottom-up.
  WriteU32(info + 8, height);
  WriteU16(info + 12, 1);
  WriteU16(info + 14, static_cast<std::uint32_t>(bits));
  WriteU32(info + 16, kRgb);
  WriteU32(info + 20, stride * height);
  WriteU32(info + 32, colours);

  ByteSink sink(file.Get());
  sink.Put(header, sizeof header);
  for (std::uint32_t i = 0; i < colours; ++i) {
    const QRgb c = palette_[static_cast<qsizetype>(i)];
    // Palette entries are stored as blue, green, red, then a zero byte.
    const unsigned char entry[4] = {static_cast<unsigned char>(qBlue(c)),
                                    static_cast<unsigned char>(qGreen(c)),
                                    static_cast<unsigned char>(qRed(c)), 0};
    sink.Put(entry, 4);
  }

  std::vector<unsigned char> row(stride);
  // Rows are written from the bottom up, each zero-filled first so that padding and packed bits
  // start clear.
  for (int y = static_cast<int>(height) - 1; y >= 0; --y) {
    std::fill(row.begin(), row.end(), 0);
    const uchar* in = image_.constScanLine(y);
    if (bits == 24) {
      const auto* pixels = reinterpret_cast<const QRgb*>(in);
      for (std::uint32_t x = 0; x < width; ++x) {
        row[3 * x] = static_cast<unsigned char>(qBlue(pixels[x]));
        row[3 * x + 1] = static_cast<unsigned char>(qGreen(pixels[x]));
        row[3 * x + 2] = static_cast<unsigned char>(qRed(pixels[x]));
      }
    } else if (bits == 8) {
      std::memcpy(row.data(), in, width);
    } else if (bits == 4) {
      for (std::uint32_t x = 0; x < width; ++x) {
        // At 4 bits, even columns go in the high nibble: columns 0 and 1 share byte 0.
        row[x / 2] |= static_cast<unsigned char>((in[x] & 0x0F) << ((x & 1) != 0 ? 0 : 4));
      }
    } else {
      for (std::uint32_t x = 0; x < width; ++x) {
        // At 1 bit, column 0 is bit 7 of byte 0, and only the low bit of each index is kept.
        if ((in[x] & 1) != 0) row[x / 8] |= static_cast<unsigned char>(0x80 >> (x & 7));
      }
    }
    sink.Put(row.data(), row.size());
  }
  // Writes the last partial block; a failed close also counts as a write error.
  sink.Flush();
  if (!file.Close()) throw Error(kWriteError);
}

}  // namespace quenbrel
