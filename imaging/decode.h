// Reading pictures of other formats than BMP: PNG (libpng), JPEG (libjpeg-turbo) and the first
// frame of a GIF (giflib), recognised by their first bytes, never by the file's name.
//
// BMP files are not decoded here: they belong to the working bitmap's own loader
// (bitmap/bitmap.h), with its errors and limits. RecognizeFormat names them so that the caller
// can send them there; a file of no known format, also an empty one, is best sent there too, so
// that it fails (or loads) exactly as it always has. Only the alpha channel of a BMP file, which
// that loader does not keep, is read here (DecodeBmpAlpha).
//
// Every picture decoded here has a width and height of at least 1 and at most kMaxPicturePixels
// pixels; the size is checked from the file's header, before any pixel is decoded or any room
// for pixels is taken. Failures are thrown as quenbrel::Error whose text names the format and
// the decoding library's own reason, for example
//   "PNG: IHDR: CRC error"
//   "JPEG: Premature end of JPEG file"
//   "GIF: Failed to read from given file"
//   "PNG: the picture is 20000 x 20000 pixels, more than 268435456"
// for the caller to prefix with the slot.
//
// What the colours mean:
// - PNG: every colour type and bit depth; palettes, tRNS transparency, grey with alpha; 16-bit
//   samples scaled to 8 bits with rounding; interlaced files. Gamma (gAMA, cHRM, sRGB, iCCP) is
//   ignored: the samples are taken as the sRGB values the device shows. Only the default image
//   of an animated PNG is read.
// - JPEG: greyscale, YCbCr and RGB to RGB by libjpeg; CMYK and YCCK to RGB by R = C x K / 255
//   (and so on) on the inverted values Adobe's programs write, which an Adobe marker announces,
//   or on the plain values without one. Always opaque; an Exif orientation is not applied. A file
//   that ends before its last scan is refused rather than shown with grey rows.
// - GIF: the first frame, laid on the logical screen: pixels of the frame's transparency index,
//   and the screen's area outside the frame, get alpha 0; indices beyond the colour table are
//   opaque black. The rest of the file is not read.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "imaging/picture.h"

namespace quenbrel::imaging {

enum class PictureFormat { kUnknown, kBmp, kPng, kJpeg, kGif };

// How many leading bytes RecognizeFormat needs to tell every format apart.
inline constexpr std::size_t kSignatureSize = 8;

// The format that the first bytes of a file announce; kUnknown when none does.
PictureFormat RecognizeFormat(std::span<const std::uint8_t> head);

// "BMP", "PNG", "JPEG", "GIF"; "unknown" for kUnknown.
const char* FormatName(PictureFormat format);

// Decodes a whole PNG, JPEG or GIF file held in memory. Any other format is a logic_error.
Picture DecodePicture(std::span<const std::uint8_t> bytes, PictureFormat format);

// The alpha channel of a BMP file, for a caller that takes its colours from the working bitmap's
// loader: a picture of the file's size whose pixels hold the alpha of the file's pixels and colour
// 0. Only a file whose headers declare an alpha channel has one: a 108- or 124-byte header, 16 or
// 32 bits per pixel with bit fields (compression 3) and an alpha mask that is not 0; the mask's
// bits are scaled to 0..255. Empty for any other file, and for one whose pixels are not all
// there or that is larger than kMaxPicturePixels, which the loader refuses.
Picture DecodeBmpAlpha(std::span<const std::uint8_t> bytes);

// Whether ReadPicture reads the alpha channel of a BMP file.
enum class BmpAlpha { kIgnore, kRead };

struct LoadedPicture {
  PictureFormat format = PictureFormat::kUnknown;
  // Decoded for kPng, kJpeg and kGif; for a kBmp read with BmpAlpha::kRead, what DecodeBmpAlpha
  // gives; empty otherwise.
  Picture picture;
};

// Opens path once through files/files, recognises its format and, for PNG, JPEG and GIF,
// reads it whole and decodes it. For a BMP or unknown file only the first bytes are read and the
// picture stays empty, except that a BMP file that declares an alpha channel is read whole for
// it when bmp_alpha asks. Only regular files are opened, so that a FIFO or a device cannot hang
// the run or feed it without end: a folder fails with 5 "File access denied", any other file
// that is not regular with 102 "Not a regular file", as files/files refuses them. Other
// failures to open or read are the IoError of files/files ("File not found", ...).
LoadedPicture ReadPicture(const std::string& path, BmpAlpha bmp_alpha = BmpAlpha::kIgnore);

}  // namespace quenbrel::imaging
