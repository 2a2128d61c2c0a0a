// Reading pictures of other formats than BMP: PNG (libpng), JPEG (libjpeg-turbo) and the first
// frame of a GIF (giflib), recognised by their first bytes, never by the file's name.
//
// BMP files are not decoded here: they belong to the BMP codec (bitmap/bmp.h) and the working
// bitmap's loader over it, with their errors and limits, and their alpha channel. RecognizeFormat
// names them so that the caller can send them there; a file of no known format, also an empty
// one, is best sent there too, so that it fails (or loads) exactly as it always has.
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

#include "bytes/byte_stream.h"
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

struct LoadedPicture {
  PictureFormat format = PictureFormat::kUnknown;
  Picture picture;  // decoded for kPng, kJpeg and kGif; empty otherwise
};

// Recognises the format of the file that starts at source's read position and, for PNG, JPEG
// and GIF, reads the rest of the source and decodes it. Of a BMP or unknown file nothing is taken
// from the source (its first bytes are only looked at), so that the caller can hand the same
// source to the BMP decoder and the file is still read once. What the source throws passes
// through.
LoadedPicture ReadPicture(ByteSource& source);

}  // namespace quenbrel::imaging
