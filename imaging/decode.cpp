/*
 * Recognises a picture file's format by its leading bytes, names formats, and sends PNG, JPEG and
 * GIF files to the matching detail decoder. It also holds the helpers those decoders share for
 * errors, size limits, new pictures and byte order. ReadPicture only peeks at the signature first,
 * so a BMP or unknown file leaves the source untouched; only a format decoded here is read to its
 * end into memory and then decoded.
 */
#include "imaging/decode.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "bytes/errors.h"
#include "imaging/internal.h"

namespace quenbrel::imaging {

namespace detail {

void Fail(const char* format, const std::string& reason) {
  throw Error(std::string(format) + ": " + reason);
}

void CheckPictureSize(const char* format, std::int64_t width, std::int64_t height) {
  // Sides of zero or below are refused first, so the product formed below is of two positive
  // numbers.
  if (width <= 0 || height <= 0) Fail(format, "the picture has no pixels");
  // Each side alone may already exceed the limit, so the product is formed only when it fits.
  if (width > kMaxPicturePixels || height > kMaxPicturePixels ||
      width * height > kMaxPicturePixels) {
    Fail(format, "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                     " pixels, more than " + std::to_string(kMaxPicturePixels));
  }
}

Picture NewPicture(std::int64_t width, std::int64_t height, std::uint32_t colour) {
  // The casts to int expect sides already held to kMaxPicturePixels by CheckPictureSize or an
  // equal test.
  return Picture::Filled(static_cast<int>(width), static_cast<int>(height), colour);
}

void RgbaBytesToColours(Picture& picture) {
  // On a big-endian machine each pixel's bytes in memory are R, G, B, A; they are read back and
  // packed by Rgba so that red lands in the low bits, the layout a little-endian machine already
  // has.
  if constexpr (std::endian::native != std::endian::little) {
    for (auto& pixel : picture.pixels) {
      std::uint8_t rgba[4];
      std::memcpy(rgba, &pixel, 4);
      pixel = Rgba(rgba[0], rgba[1], rgba[2], rgba[3]);
    }
  }
}

}  // namespace detail

PictureFormat RecognizeFormat(std::span<const std::uint8_t> head) {
  const auto starts_with = [head](std::string_view magic) {
    // A head shorter than the magic never matches, so an empty head gives kUnknown; each char is
    // cast to a byte because a byte such as 0x89 is negative where char is signed.
    return head.size() >= magic.size() &&
           std::equal(magic.begin(), magic.end(), head.begin(),
                      [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
  };
  if (starts_with("\x89PNG\r\n\x1a\n")) return PictureFormat::kPng;
  if (starts_with("\xFF\xD8\xFF")) return PictureFormat::kJpeg;
  if (starts_with("GIF87a") || starts_with("GIF89a")) return PictureFormat::kGif;
  if (starts_with("BM")) return PictureFormat::kBmp;
  return PictureFormat::kUnknown;
}

const char* FormatName(PictureFormat format) {
  switch (format) {
    case PictureFormat::kBmp:
      return "BMP";
    case PictureFormat::kPng:
      return "PNG";
    case PictureFormat::kJpeg:
      return "JPEG";
    case PictureFormat::kGif:
      return "GIF";
    case PictureFormat::kUnknown:
      break;
  }
  return "unknown";
}

Picture DecodePicture(std::span<const std::uint8_t> bytes, PictureFormat format) {
  switch (format) {
    case PictureFormat::kPng:
      return detail::DecodePng(bytes);
    case PictureFormat::kJpeg:
      return detail::DecodeJpeg(bytes);
    case PictureFormat::kGif:
      return detail::DecodeGif(bytes);
    case PictureFormat::kBmp:
    // BMP joins kUnknown in the logic_error below, so callers must route a BMP to the BMP decoder
    // instead.
    case PictureFormat::kUnknown:
      break;
  }
  throw std::logic_error("DecodePicture: not a format decoded here");
}

LoadedPicture ReadPicture(ByteSource& source) {
  LoadedPicture loaded;
  loaded.format = RecognizeFormat(source.Peek(kSignatureSize));
  if (loaded.format != PictureFormat::kPng && loaded.format != PictureFormat::kJpeg &&
      loaded.format != PictureFormat::kGif) {
    return loaded;
  }
  MemorySink bytes;
  ReadToEnd(source, bytes);
  loaded.picture = DecodePicture(bytes.Bytes(), loaded.format);
  return loaded;
}

}  // namespace quenbrel::imaging
