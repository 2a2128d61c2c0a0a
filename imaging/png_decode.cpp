// PNG through libpng. libpng reports errors by longjmp, so the functions that call into it keep
// no objects with destructors and change no locals after setjmp; everything that must be freed
// lives in their callers, outside the jump.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "imaging/internal.h"

namespace quenbrel::imaging::detail {
namespace {

constexpr char kFormat[] = "PNG";

// Shared with the callbacks; trivially destructible, so a longjmp may leave it behind.
struct PngInput {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t offset;
  char message[256];
};

void OnError(png_structp png, png_const_charp message) {
  auto* input = static_cast<PngInput*>(png_get_error_ptr(png));
  std::snprintf(input->message, sizeof input->message, "%s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadData(png_structp png, png_bytep out, std::size_t count) {
  auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
  if (count > input->size - input->offset) png_error(png, "the file ends early");
  std::memcpy(out, input->data + input->offset, count);
  input->offset += count;
}

class ReadStruct {
 public:
  explicit ReadStruct(PngInput& input) {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &input, OnError, OnWarning);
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
  png_set_expand(png);    // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  png_set_scale_16(png);  // rounds, where png_set_strip_16 would cut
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
  PngInput input{bytes.data(), bytes.size(), 0, {}};
  const ReadStruct read(input);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  if (!ReadHeader(read.png(), read.info(), &width, &height)) Fail(kFormat, input.message);
  CheckPictureSize(kFormat, width, height);
  if (!SetRgba(read.png(), read.info())) {
    Fail(kFormat, input.message[0] != '\0' ? input.message : "unsupported pixel layout");
  }

  Picture picture = NewPicture(width, height, 0);
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; ++y) {
    rows[y] = reinterpret_cast<png_bytep>(picture.Row(static_cast<int>(y)));
  }
  if (!ReadRows(read.png(), rows.data())) Fail(kFormat, input.message);

  RgbaBytesToColours(picture);
  return picture;
}

}  // namespace quenbrel::imaging::detail
