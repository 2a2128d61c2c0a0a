/*
 * Builds picture files in memory with libpng, libjpeg and giflib from plain fixture descriptions,
 * decodes JPEGs with libjpeg as a reference, patches the size fields of finished PNG and JPEG
 * files, and draws a gradient test picture. Each encoder sends the library's output through a
 * write callback or a memory destination into a Bytes vector. Any library error ends the process.
 * Colours are packed 0xAABBGGRR throughout, and Byte takes channel 0 as red. The size patchers
 * rely on the fixed layout of a PNG's header and on JPEG segment lengths.
 */
#include "tests/imaging/fixtures.h"

#include <gif_lib.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
//
#include <jpeglib.h>

#include <cstdlib>
#include <cstring>

namespace quenbrel::test {
namespace {

// Prints the library and the message to stderr and aborts, so a failed fixture stops the test
// binary instead of yielding a half-written file.
[[noreturn]] void Abort(const char* library, const char* message) {
  std::fprintf(stderr, "fixture: %s: %s\n", library, message);
  std::abort();
}

// Installed as libpng's error callback. libpng must not get control back from it, and Abort never
// returns, so no setjmp is needed around the writes.
void PngError(png_structp, png_const_charp message) { Abort("libpng", message); }

// libpng's write callback: the io pointer is the Bytes vector given to png_set_write_fn, and each
// chunk of output is appended to it.
void PngAppend(png_structp png, png_bytep data, std::size_t size) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// Samples per pixel as the fixture's samples vector lays them out. A palette file has one, the
// index, and any type not listed counts four.
int ChannelsOf(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
      return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    default:
      return 4;
  }
}

// Channel 0 is the lowest byte, so for 0x00BBGGRR channel 0 is red, 1 green, 2 blue and 3 alpha.
std::uint8_t Byte(std::uint32_t colour, int channel) {
  return static_cast<std::uint8_t>(colour >> (8 * channel));
}

// Writes value big-endian: 0x01020304 becomes the bytes 01 02 03 04.
void StoreU32be(std::uint8_t* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

}  // namespace

Bytes EncodePng(const PngFixture& f) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, nullptr);
  png_infop info = png_create_info_struct(png);
  // Output goes through PngAppend into out, which must outlive the write struct.
  png_set_write_fn(png, &out, PngAppend, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(f.width), static_cast<png_uint_32>(f.height),
               f.bit_depth, f.colour_type, f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  // Palette entries take only the red, green and blue bytes.
  for (const auto c : f.palette) palette.push_back({Byte(c, 0), Byte(c, 1), Byte(c, 2)});
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  if (!f.palette_alpha.empty()) {
    png_set_tRNS(png, info, f.palette_alpha.data(), static_cast<int>(f.palette_alpha.size()),
                 nullptr);
  }
  if (f.transparent) {
    png_color_16 colour{};
    // The grey key takes the red value, so a grey fixture puts its key in red.
    colour.gray = f.transparent->red;
    colour.red = f.transparent->red;
    colour.green = f.transparent->green;
    colour.blue = f.transparent->blue;
    png_set_tRNS(png, info, nullptr, 0, &colour);
  }
  png_write_info(png, info);
  // Set after png_write_info. Each sample below 8 bits then sits in its own byte and libpng packs
  // them, so a 1-bit row of width 8 is given as 8 bytes.
  if (f.bit_depth < 8) png_set_packing(png);  // one sample a byte in the rows given

  const int channels = ChannelsOf(f.colour_type);
  // Example: width 3, RGB and 16-bit give 9 samples and 18 bytes per row.
  const std::size_t samples_per_row = static_cast<std::size_t>(f.width) * channels;
  const std::size_t bytes_per_sample = f.bit_depth == 16 ? 2 : 1;
  // Zero-filled, so any samples the fixture does not supply are written as zero.
  std::vector<png_byte> image(samples_per_row * bytes_per_sample * f.height);
  for (std::size_t i = 0; i < f.samples.size(); ++i) {
    if (bytes_per_sample == 2) {
      // 16-bit samples go high byte first: 0x1234 becomes 12 34.
      image[2 * i] = static_cast<png_byte>(f.samples[i] >> 8);
      image[2 * i + 1] = static_cast<png_byte>(f.samples[i]);
    } else {
      image[i] = static_cast<png_byte>(f.samples[i]);
    }
  }
  std::vector<png_bytep> rows(static_cast<std::size_t>(f.height));
  for (int y = 0; y < f.height; ++y) {
    // Row y starts at y times the row size in the contiguous buffer; png_write_image does the
    // Adam7 passes itself when interlacing is on.
    rows[static_cast<std::size_t>(y)] = &image[y * samples_per_row * bytes_per_sample];
  }
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes EncodePng(const imaging::Picture& picture) {
  PngFixture f{picture.width, picture.height, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {}, {}, {}, {}};
  for (const auto c : picture.pixels) {
    // Channels 0 to 3 yield red, green, blue and alpha, the sample order of an RGBA row.
    for (int channel = 0; channel < 4; ++channel) f.samples.push_back(Byte(c, channel));
  }
  return EncodePng(f);
}

Bytes EncodeJpeg(const JpegFixture& f) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);  // its error_exit ends the process
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates buffer and sets size as it writes; both are complete only after
  // jpeg_finish_compress.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(f.width);
  cinfo.image_height = static_cast<JDIMENSION>(f.height);
  cinfo.input_components = f.components;
  // Must be set before jpeg_set_defaults, which chooses the file's colour space from it; any count
  // other than 1 or 3 is taken as CMYK.
  cinfo.in_color_space = f.components == 1 ? JCS_GRAYSCALE : f.components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, f.quality, TRUE);
  // Set after jpeg_set_defaults, which would otherwise overwrite it.
  if (f.components == 4) cinfo.write_Adobe_marker = f.adobe ? TRUE : FALSE;
  if (f.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // next_scanline counts the rows already written, so row y starts at y x width x components.
    // The const_cast is needed because JSAMPROW is not const.
    JSAMPROW row =
        const_cast<JSAMPROW>(&f.samples[std::size_t{cinfo.next_scanline} * f.width * f.components]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The output is copied out before the buffer libjpeg allocated is released with std::free.
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

imaging::Picture ReferenceJpegDecode(const Bytes& jpeg) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Only allowed between jpeg_read_header and jpeg_start_decompress; each output row then holds
  // three bytes per pixel.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  imaging::Picture picture = imaging::Picture::Filled(static_cast<int>(cinfo.output_width),
                                                      static_cast<int>(cinfo.output_height), 0);
  std::vector<std::uint8_t> row(std::size_t{cinfo.output_width} * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    // Read before jpeg_read_scanlines advances output_scanline, so y is the row about to be
    // decoded.
    const int y = static_cast<int>(cinfo.output_scanline);
    JSAMPROW target = row.data();
    jpeg_read_scanlines(&cinfo, &target, 1);
    for (int x = 0; x < picture.width; ++x) {
      const std::uint8_t* p = &row[3 * static_cast<std::size_t>(x)];
      // Packed with red in the low byte, like the fixtures' colours, and alpha forced opaque.
      picture.At(x, y) = p[0] | p[1] << 8 | p[2] << 16 | imaging::kOpaque;
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return picture;
}

namespace {

// giflib's output callback: UserData is the Bytes vector given to EGifOpen, and returning size
// reports every byte as written.
int GifAppend(GifFileType* gif, const GifByteType* data, int size) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + size);
  return size;
}

// A colour map of a power of two entries, as giflib wants, padded with black.
ColorMapObject* MakeMap(const std::vector<std::uint32_t>& colours) {
  // An empty list means no colour map at all.
  if (colours.empty()) return nullptr;
  // The smallest power of two, at least 2, that holds every colour: 5 colours give 8 entries, 1
  // gives 2.
  int count = 2;
  while (count < static_cast<int>(colours.size())) count *= 2;
  ColorMapObject* map = GifMakeMapObject(count, nullptr);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    map->Colors[i] = {Byte(colours[i], 0), Byte(colours[i], 1), Byte(colours[i], 2)};
  }
  return map;
}

void CheckGif(int result, const GifFileType* gif) {
  if (result != GIF_OK) Abort("giflib", GifErrorString(gif->Error));
}

}  // namespace

Bytes EncodeGif(const GifFixture& f) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, GifAppend, &error);
  if (gif == nullptr) Abort("giflib", GifErrorString(error));
  // GIF89a, which the graphics control extension needs.
  EGifSetGifVersion(gif, true);
  ColorMapObject* global = MakeMap(f.palette);
  // A screen of the fixture's size with colour resolution 8 and background index 0; global may be
  // null.
  CheckGif(EGifPutScreenDesc(gif, f.width, f.height, 8, 0, global), gif);
  for (const GifFrame& frame : f.frames) {
    if (frame.transparent >= 0) {
      GraphicsControlBlock control{};
      // The other fields stay zero. The extension is written only for frames that name a
      // transparent index.
      control.TransparentColor = frame.transparent;
      GifByteType extension[4];
      EGifGCBToExtension(&control, extension);
      CheckGif(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension), gif);
    }
    ColorMapObject* local = MakeMap(frame.local_palette);
    // giflib 5.2 drops, without freeing, the copy it kept of the previous frame's colour map
    // when the next frame has none.
    if (local == nullptr && gif->Image.ColorMap != nullptr) {
      GifFreeMapObject(gif->Image.ColorMap);
      gif->Image.ColorMap = nullptr;
    }
    CheckGif(EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height,
                              frame.interlaced, local),
             gif);
    // An interlaced frame goes out in its four passes.
    std::vector<int> order;
    if (frame.interlaced) {
      // Example: height 5 gives rows 0, 4, 2, 1, 3, which are handed to EGifPutLine in that file
      // order.
      for (const auto& [first, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
        for (int y = first; y < frame.height; y += step) order.push_back(y);
      }
    } else {
      for (int y = 0; y < frame.height; ++y) order.push_back(y);
    }
    for (const int y : order) {
      // indices is row-major from the top, so row y is width entries starting at y x width.
      std::vector<GifPixelType> line(frame.indices.begin() + y * frame.width,
                                     frame.indices.begin() + (y + 1) * frame.width);
      CheckGif(EGifPutLine(gif, line.data(), frame.width), gif);
    }
    // giflib keeps its own copy, so the frame's map is freed here.
    GifFreeMapObject(local);
  }
  // Closing flushes and frees gif; the global map is freed only after that.
  if (EGifCloseFile(gif, &error) != GIF_OK) Abort("giflib", GifErrorString(error));
  GifFreeMapObject(global);
  return out;
}

void SetPngSize(Bytes& png, std::uint32_t width, std::uint32_t height) {
  // Signature (8), length (4), "IHDR" (4), then width and height; the CRC covers type and data.
  StoreU32be(&png[16], width);
  StoreU32be(&png[20], height);
  // The CRC covers 17 bytes from offset 12, the type plus 13 header bytes, and is stored right
  // after them at 12 + 17 = 29.
  const auto crc = crc32(0, &png[12], 4 + 13);
  StoreU32be(&png[29], static_cast<std::uint32_t>(crc));
}

void SetJpegSize(Bytes& jpeg, std::uint16_t width, std::uint16_t height) {
  // Starts past the 2-byte start-of-image marker and steps by segment lengths. The test i + 9 <
  // size keeps the width bytes at i + 7 and i + 8 in range.
  for (std::size_t i = 2; i + 9 < jpeg.size();) {
    const std::uint8_t marker = jpeg[i + 1];
    if (marker == 0xC0 || marker == 0xC2) {  // SOF0, SOF2: length, precision, height, width
      jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<std::uint8_t>(height);
      jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<std::uint8_t>(width);
      return;
    }
    // The length counts its own two bytes but not the marker, so a segment of length 16 at offset
    // 2 moves i to 20.
    i += 2 + (jpeg[i + 2] << 8 | jpeg[i + 3]);
  }
  // Reached when no baseline or progressive frame header is found before the bytes run out.
  Abort("fixture", "no frame header in the JPEG");
}

imaging::Picture Pattern(int width, int height) {
  imaging::Picture picture = imaging::Picture::Filled(width, height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Dividing by max(..., 1) keeps a width or height of 1 from dividing by zero. For width 9, x
      // = 4 gives red 127 and x = 8 gives 255.
      const std::uint32_t r = static_cast<std::uint32_t>(x * 255 / std::max(width - 1, 1));
      const std::uint32_t g = static_cast<std::uint32_t>(y * 255 / std::max(height - 1, 1));
      const std::uint32_t b =
          static_cast<std::uint32_t>((x + y) * 255 / std::max(width + height - 2, 1));
      picture.At(x, y) = r | g << 8 | b << 16 | imaging::kOpaque;
    }
  }
  return picture;
}

}  // namespace quenbrel::test
