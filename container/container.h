// The JVQ boot-image container, "StartUpRes.dll".
//
// Layout, in file order, with nothing in between; every integer is a signed 32-bit
// little-endian value:
//
//   offset  length  content
//   0       4       header word, 8 when written, never looked at when read
//   4       4 x 20  placeholder records 0..3: parity (i & 1) + 1, width 4207476, height 4202692,
//                   data size 0, present 0; never looked at when read
//   84      20      image record 0, then its pixel data (2 x width x height bytes) when present
//   ...             image records 1, 2, 3, each right after the previous record or its pixels
//
// A record is five int32 fields: Parity, Width, Height, DataSize (width x height x 2, in 32-bit
// wrapping arithmetic), Present (1 when pixel data follows). There is no table of contents: where
// a record starts follows only from what came before it. A written container is
// 164 + 2 x (sum of width x height over the present slots) bytes long.
//
// Pixel data runs row by row from the top row, each row left to right; pixel n lies at column
// n % width, row n / width. A pixel is one RGB565 value, low byte first:
//
//   bits 15..11  red    bits 7..3 of the colour's red byte
//   bits 10..5   green  bits 7..2 of the green byte
//   bits  4..0   blue   bits 7..3 of the blue byte
//
// Colours are 0x00BBGGRR: red in bits 0..7, green in 8..15, blue in 16..23. Encoding truncates;
// decoding leaves the freed low bits 0, so white 0xFFFF decodes to 0x00F8FCF8.
//
// The reader and the writer are used once each, in the order of their operations below. Every
// file failure is thrown as quenbrel::IoError (bytes/errors.h); nothing is reported by a return
// value. Calling the writer's operations out of order is a programming error, thrown as
// std::logic_error.
//
// Both work on a stream of bytes (bytes/byte_stream.h) that the caller owns: a file (io/by_path.h
// opens one by its path) or bytes in memory; the same code reads and writes both, with the same
// records, pixels and errors. They hand pixels over in runs of at most a few
// thousand and hold no more than the file buffer, so their memory stays the same whatever sizes a
// container claims.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bytes/byte_stream.h"
#include "bytes/errors.h"

namespace quenbrel {

inline constexpr std::int32_t kHeaderWord = 8;
inline constexpr std::int32_t kPlaceholderWidth = 4207476;   // 0x00403374
inline constexpr std::int32_t kPlaceholderHeight = 4202692;  // 0x004020C4
inline constexpr int kSlotCount = 4;
inline constexpr int kRecordSize = 20;
inline constexpr int kPreambleSize = 4 + kSlotCount * kRecordSize;  // 84

struct ImageRecord {
  std::int32_t Parity = 0;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t DataSize = 0;
  std::int32_t Present = 0;

  friend bool operator==(const ImageRecord&, const ImageRecord&) = default;
};

std::uint16_t EncodeRgb565(std::uint32_t colour);
std::uint32_t DecodeRgb565(std::uint16_t pixel);
// The colour the device's panel shows for pixel: each channel widened to 8 bits by repeating its
// top bits (red r5 * 8 + r5 / 4, green g6 * 4 + g6 / 16, blue as red), so that 0xFFFF is white
// and greys stay grey. For previews only; DecodeRgb565 is what a decompose writes.
std::uint32_t ShownRgb565(std::uint16_t pixel);
// The device view of count colours in place: each as the device shows it, ShownRgb565 of its
// RGB565 pixel, with the top byte (alpha, where there is one) kept.
void ShowAsOnDevice(std::uint32_t* colours, std::size_t count);

// Whole runs, for speed; the same results as the single-pixel functions.
void EncodeRgb565(const std::uint32_t* colours, std::uint16_t* pixels, std::size_t count);
void DecodeRgb565(const std::uint16_t* pixels, std::uint32_t* colours, std::size_t count);

// The record parity of a position: 1 at positions 0 and 2, 2 at positions 1 and 3.
constexpr std::int32_t RecordParity(int position) { return (position & 1) + 1; }

// The data size a writer puts in a record: width x height x 2 in 32-bit wrapping arithmetic.
std::int32_t RecordDataSize(std::int32_t width, std::int32_t height);

// Width x Height in 32-bit wrapping arithmetic: the number of pixels whose data follows a
// record, when it is positive.
std::int32_t RecordPixelCount(const ImageRecord& record);

// The bytes of pixel data a reader takes from the file after a record at most: 2 x
// RecordPixelCount, or 0 when that is 0 or less. Never negative, and never wraps.
std::int64_t RecordPixelBytes(const ImageRecord& record);

// True when Present is non-zero and DataSize / 2 (truncating) equals Width x Height (32-bit
// wrapping product).
bool RecordAccepted(const ImageRecord& record);

// Receives decoded pixels. A call hands over consecutive pixels of the record that lie in one
// row: row y, columns x .. x + count - 1, in file order; a row may come in several calls. Pixel n
// lies at column n % Width, row n / Width (truncating). Positions may lie outside any picture:
// when Width and Height are both negative, the columns run 0 .. |Width| - 1 and the rows 0, -1,
// -2, ...; the sink decides what to do with them.
class PixelSink {
 public:
  virtual ~PixelSink() = default;
  virtual void Put(std::int32_t x, std::int32_t y, const std::uint32_t* colours,
                   std::int32_t count) = 0;
};

// Supplies colours to the writer: fills colours[0 .. count) with row y, columns x .. x + count - 1.
// The writer asks for every pixel once, in file order, a row possibly in several calls.
class PixelSource {
 public:
  virtual ~PixelSource() = default;
  virtual void Get(std::int32_t x, std::int32_t y, std::uint32_t* colours, std::int32_t count) = 0;
  // The same run where the source keeps it, to be read without a copy: count words of which the
  // writer uses the low 24 bits, valid until the next call. Null, the default, when the source
  // has no such row; the writer then asks Get.
  virtual const std::uint32_t* Row(std::int32_t /*x*/, std::int32_t /*y*/, std::int32_t /*count*/) {
    return nullptr;
  }
};

// A record as far as the file holds it.
struct RecordPart {
  std::int64_t offset = 0;  // where the record starts in the file
  int bytes = 0;            // kRecordSize, or fewer where the file ends inside the record
  ImageRecord record;       // the fields, when the whole record is there; zero otherwise

  bool Complete() const { return bytes == kRecordSize; }
};

// The preamble as far as the file holds it.
struct Preamble {
  int bytes = 0;                            // kPreambleSize, or fewer where the file ends
  std::optional<std::int32_t> header_word;  // when its 4 bytes are there
  std::vector<RecordPart> placeholders;     // the records the file reaches, the last maybe cut
};

class ContainerReader {
 public:
  ContainerReader();
  ~ContainerReader();  // closes the file if still open, ignoring errors
  ContainerReader(const ContainerReader&) = delete;
  ContainerReader& operator=(const ContainerReader&) = delete;

  // Reads source from its read position on, which counts as position 0; "the file" below is then
  // the source, and its end the end of the container. The caller owns source and keeps it alive
  // until Close; Close leaves it open, read up to where the reader stopped.
  void Open(ByteSource& source);
  // Reads and discards the 84-byte preamble; error 100 when the file is shorter.
  void SkipPreamble();
  // Reads the preamble as far as the file holds it; a short file is no error.
  Preamble ReadPreamble();
  // True when the read position has reached the end of the file as it is now.
  bool AtEnd();
  // The next 20 bytes as a record; error 100 when 1 to 19 bytes are left.
  ImageRecord ReadImageRecord();
  // Reads the pixel data of an accepted record, handing it to sink in file order, and returns
  // the number of pixels read. Stops quietly where the file ends before a pixel; error 100 when
  // exactly one byte of a pixel is left, after the pixels before it have been handed over.
  // Reads nothing when Width x Height (32-bit wrapping product) is 0 or less.
  std::int32_t ReadPixelData(const ImageRecord& record, PixelSink& sink);
  // The bytes the file holds after the read position, as far as it can tell: its size when
  // opened less what was read since (it may have changed meanwhile); the largest int64 for a
  // source that cannot tell (ByteSource::ExpectedRemaining).
  std::int64_t ExpectedRemaining() const;
  // Ends the reader's use of its source, which stays open. The reader can then be opened again.
  void Close();

  // For looking at a container without decoding it: the same steps through the file, where the
  // end of the file is no error and pixel data is stepped over, never decoded or kept. Memory
  // stays that of the file buffer whatever a record claims, and a file's pixel bytes are stepped
  // over by moving its offset, never read (ByteSource::SkipUpTo).
  //
  // The read position: the number of bytes read or stepped over since Open.
  std::int64_t Position() const;
  // The next record as far as the file holds it: 20 bytes, fewer where the file ends.
  RecordPart ReadRecordPart();
  // Steps over the bytes ReadPixelData would take for record (RecordPixelBytes of it), or as
  // many of them as the file holds, and returns how many that was. Where that number is odd,
  // ReadPixelData would fail at the last byte with error 100.
  std::int64_t SkipPixelData(const ImageRecord& record);
  // Steps over the rest of the file and returns how many bytes that was; Position() is then the
  // file's size.
  std::int64_t SkipToEnd();

 private:
  friend class ContainerWriter;  // CopyPixelData takes the bytes from the reader's buffer
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Writes a new container into a caller's ByteSink, appending as it goes. Each operation flushes
// the sink before it returns (ByteSink::Flush), so a failing write ("Disk full" when a file
// stores fewer bytes than asked) is thrown by the operation that wrote the bytes. Complete() says
// whether the container may replace its target: a file replaces the old one only then
// (io/by_path.h), so the old file stays byte for byte after any failure.
class ContainerWriter {
 public:
  ContainerWriter();
  ~ContainerWriter();
  ContainerWriter(const ContainerWriter&) = delete;
  ContainerWriter& operator=(const ContainerWriter&) = delete;

  // Starts a container written to sink, which the caller owns and keeps alive until Close.
  void Create(ByteSink& sink);
  void WritePreamble();
  // Writes the record of position 0..3 (in turn) with the parity of the position and the data
  // size of width x height; present is 1 or 0.
  void WriteImageRecord(int position, std::int32_t width, std::int32_t height,
                        std::int32_t present);
  // Right after a record with present 1: asks source for every pixel in file order and writes
  // them as RGB565. Writes nothing when width x height is 0 or less.
  void WritePixelData(std::int32_t width, std::int32_t height, PixelSource& source);
  // The same for pixels already in RGB565: right after a record with present 1, writes the
  // width x height values at pixels (file order, rows top first), each low byte first whatever
  // the machine's byte order, as WritePixelData would write their colours. The caller owns
  // pixels; nothing is read from it when width x height is 0 or less.
  void WriteRgb565(std::int32_t width, std::int32_t height, const std::uint16_t* pixels);

  // For a container that keeps parts of another byte for byte, in place of WritePreamble and
  // WriteImageRecord where it keeps them:
  //
  // The preamble with the fields of preamble, which must be complete (kPreambleSize bytes).
  void WritePreamble(const Preamble& preamble);
  // The record of the next position with its fields as they are given, whatever they hold. When
  // RecordAccepted(record), CopyPixelData must follow, as a reader takes pixel data after it.
  void WriteRecord(const ImageRecord& record);
  // Right after WriteRecord of an accepted record that reader has just read: copies the
  // RecordPixelBytes(record) bytes of pixel data that follow it there, unchanged. Error 100 when
  // reader's file ends first.
  void CopyPixelData(ContainerReader& reader, const ImageRecord& record);
  // True when all four image records and their pixel data were written without error: the
  // container may replace its target.
  bool Complete() const;
  // Ends the writer's use of its sink: the container is there, whole or as far as written. Does
  // nothing when not open, so that it can run in the clean-up after an error.
  void Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quenbrel
