// PNG through libpng, with the error handling of imaging/png_errors.h.
#include <new>
#include <vector>

#include "imaging/internal.h"
#include "imaging/png_errors.h"

namespace quenbrel::imaging::detail {
namespace {

constexpr char kFormat[] = "PNG";

void ReadData(png_structp png, png_bytep out, std::size_t count) {
  auto* input = static_cast<MemoryInput*>(png_get_io_ptr(png));
  if (input->Read(out, count) < count) png_error(png, "the file ends early");
}

class ReadStruct {
 public:
  ReadStruct(MemoryInput& input, PngErrors& errors) {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, OnPngError, OnPngWarning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
    if (info_ == nullptr) {
      png_destroy_read_struct(&png_, nullptr, nullptr);
      throw std::bad_alloc();
    }
    png_set_read_fn(png_, &input, ReadData);
  }
  ~ReadStruct() { png_destroy_read_struct(&png_, &info_, nullptr); }
  ReadStruct(const ReadStruct&) = delete;
  ReadStruct& operator=(const ReadStruct&) = delete;

  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// Reads the chunks up to the pixels and gives the size from the header.
bool ReadHeader(png_structp png, png_infop info, png_uint_32* width, png_uint_32* height) {
  if (setjmp(png_jmpbuf(png))) return false;
  // The picture limit is ours, checked by the caller; libpng's default caps one side at 10^6.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_read_info(png, info);
  *width = png_get_image_width(png, info);
  *height = png_get_image_height(png, info);
  return true;
}

// Asks for 8-bit RGBA rows of every colour type, depth and interlacing; false when libpng
// cannot give them in that layout.
bool SetRgba(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  // 16-bit samples keep their high byte, as the browsers' decoders keep it, so that the page and
  // the command line give one picture; png_set_scale_16 would round instead.
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return png_get_channels(png, info) == 4 && png_get_bit_depth(png, info) == 8;
}

bool ReadRows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  return true;
}

}  // namespace

Picture DecodePng(std::span<const std::uint8_t> bytes) {
  MemoryInput input{bytes.data(), bytes.size(), 0};
  PngErrors errors{};
  const ReadStruct read(input, errors);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  if (!ReadHeader(read.png(), read.info(), &width, &height)) Fail(kFormat, errors.message);
  CheckPictureSize(kFormat, width, height);
  if (!SetRgba(read.png(), read.info())) {
    Fail(kFormat, errors.message[0] != '\0' ? errors.message : "unsupported pixel layout");
  }

  Picture picture = NewPicture(width, height, 0);
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; ++y) {
    rows[y] = reinterpret_cast<png_bytep>(picture.Row(static_cast<int>(y)));
  }
  if (!ReadRows(read.png(), rows.data())) Fail(kFormat, errors.message);

  RgbaBytesToColours(picture);
  return picture;
}

}  // namespace quenbrel::imaging::detail
