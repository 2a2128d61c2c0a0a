// The jobs of Quenbrel as plain functions over pictures and containers: the window, the command
// line and any other front end call them, each around its own way of showing progress.
//
// Compose writes four slots' pictures (or their absence) into a ContainerWriter; decompose reads
// a ContainerReader's image records into the working bitmap and saves each picture as a file.
// Failures are thrown (container/container.h, bytes/errors.h); nothing is reported by a return
// value.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "bitmap/bitmap.h"
#include "bitmap/bmp.h"
#include "container/container.h"
#include "imaging/picture.h"
#include "imaging/slot_picture.h"

namespace quenbrel {

inline constexpr char kFirstSlotMissing[] = "开机BMP文件不存在！";
inline constexpr char kComposeDone[] = "StartUpRes.dll文件合成完成";
inline constexpr char kDecomposeDone[] = "StartUpRes.dll文件分解完成";
inline constexpr char kContainerName[] = "StartUpRes.dll";

// The pixels of a bitmap for the writer, read without a copy where they are true colour. The
// bitmap must not change while the writer reads it.
class BitmapPixels final : public PixelSource {
 public:
  explicit BitmapPixels(const TBitmap& bitmap) : bitmap_(bitmap), view_(bitmap.View()) {}
  void Get(std::int32_t x, std::int32_t y, std::uint32_t* colours, std::int32_t count) override;
  const std::uint32_t* Row(std::int32_t x, std::int32_t y, std::int32_t count) override;

 private:
  const TBitmap& bitmap_;
  const BitmapView view_;
};

// The pixels of a picture for the writer (its colours' top byte, alpha, is ignored).
class PicturePixels final : public PixelSource {
 public:
  explicit PicturePixels(const imaging::Picture& picture) : picture_(picture) {}
  void Get(std::int32_t x, std::int32_t y, std::uint32_t* colours, std::int32_t count) override;
  const std::uint32_t* Row(std::int32_t x, std::int32_t y, std::int32_t /*count*/) override {
    return picture_.Row(y) + x;
  }

 private:
  const imaging::Picture& picture_;
};

// Compose --------------------------------------------------------------------------------------

// One slot's picture for compose: its size, and its pixels, as colours or already in RGB565 (of
// the same size), or neither for a slot without a picture. The caller owns the pixels.
struct SlotPicture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  PixelSource* pixels = nullptr;
  const imaging::Rgb565Picture* rgb565 = nullptr;  // in place of pixels

  bool Present() const { return pixels != nullptr || rgb565 != nullptr; }
};

// Writes the image record of slot (0..3, in turn) with picture's size, present when it has
// pixels, and then those pixels as RGB565.
void WriteSlot(ContainerWriter& writer, int slot, const SlotPicture& picture);

// Writes a whole container into writer, which the caller has created and closes: the preamble,
// then the four slots. A slot without pixels is recorded with the size of the nearest slot before
// it that has them (0 x 0 when there is none), as the window records it.
void Compose(ContainerWriter& writer, const std::array<SlotPicture, kSlotCount>& slots);
// The same, asking picture_of for each slot's picture in turn, just before its record is written
// (the window shows each slot then); what it returns must stay valid until the next call.
void Compose(ContainerWriter& writer, const std::function<SlotPicture(int slot)>& picture_of);

// Decompose ------------------------------------------------------------------------------------

// One image record that a decompose read.
struct DecomposedSlot {
  int slot = 0;
  ImageRecord record;
  bool accepted = false;  // RecordAccepted: its pixels were taken, the picture is to be kept
};

// What a decompose writes each picture as.
enum class PictureFile {
  kBmp,  // "N.bmp", 24 bits per pixel, written by the working bitmap
  kPng,  // "N.png", 8-bit RGB; an empty picture gives a zero-byte file, as it does for a BMP
};

// The file a decompose writes for slot (0..3) into folder (which ends in "/"): folder + "1.bmp"..
std::string DecomposedFilePath(const std::string& folder, int slot,
                               PictureFile type = PictureFile::kBmp);

// Reads the next image record into bitmap: the bitmap is made true colour and sized to the record
// (keeping what still fits of the picture before, new area white), then takes the record's pixels
// when it is accepted, as far as the file holds them. Nothing when the container has ended. A
// record too large for the bitmap is refused before the bitmap changes.
std::optional<DecomposedSlot> ReadSlot(ContainerReader& reader, int slot, TBitmap& bitmap);

// Leaves bitmap as a load of the file it was just saved as gives it: an empty picture, saved as
// a zero-byte file, becomes 0 x 0; any other stays as it is.
void AsSaved(TBitmap& bitmap);

// Writes the bytes of the file a decompose saves bitmap as into sink: a BMP file, or a PNG file
// (an empty picture gives no bytes either way).
void WriteDecomposedPicture(const TBitmap& bitmap, ByteSink& sink, PictureFile type);

// The picture a decompose holds from one record to the next, as ReadSlot leaves the working
// bitmap, for a front end that shows nothing on the way. A record whose pixels the file holds in
// full is read straight into the 24-bit BMP file it is saved as (bitmap/bmp.h: Bmp24File), with
// no working bitmap in between, and the records after it that take no pixels only resize it on
// paper. A record that takes pixels into the picture before, or a caller that asks for the
// bitmap, first makes the bitmap from that file (its every colour survives the 24-bit file) and
// goes on from there exactly as ReadSlot does. Either way every saved byte and every error is
// ReadSlot's.
class DecomposedPicture {
 public:
  DecomposedPicture() = default;
  // start is the picture before the first record: what the window's bitmap held, say.
  explicit DecomposedPicture(TBitmap start) : bitmap_(std::move(start)) {}

  // ReadSlot of this picture.
  std::optional<DecomposedSlot> Read(ContainerReader& reader, int slot);
  int Width() const { return file_ ? size_.width : bitmap_.Width(); }
  int Height() const { return file_ ? size_.height : bitmap_.Height(); }
  // WriteDecomposedPicture of this picture (for a picture held as its BMP file, that file).
  void WriteTo(ByteSink& sink, PictureFile type);
  // AsSaved of the working bitmap (a picture held as its file is never empty).
  void AsSaved();
  // The working bitmap as ReadSlot would have left it.
  TBitmap& Bitmap();

 private:
  struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
  };

  void ReadStraight(ContainerReader& reader, const ImageRecord& record);
  // The file as it stands, when it is the picture: no record resized it since.
  const Bmp24File* File() const;

  TBitmap bitmap_;  // the picture, unless file_ holds it
  // The picture of the last record read straight; with the records after it, which took no
  // pixels, the picture is that file with its top left kept_ part kept, then resized to size_.
  std::optional<Bmp24File> file_;
  Size size_;
  Size kept_;
};

// The whole decompose of a reader just opened: skips the preamble, then reads up to four image
// records until the container ends, each into picture (DecomposedPicture::Read), and hands each
// to keep, which keeps an accepted picture (saves it, say); the picture is then AsSaved. The
// reader is left open.
void Decompose(ContainerReader& reader, DecomposedPicture& picture,
               const std::function<void(const DecomposedSlot&)>& keep);

}  // namespace quenbrel
