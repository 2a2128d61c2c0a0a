// PNG through libpng, with the error handling of imaging/png_errors.h.
#include "imaging/png_write.h"

#include <exception>
#include <new>
#include <stdexcept>
#include <vector>

#include "imaging/internal.h"
#include "imaging/png_errors.h"

namespace quenbrel::imaging {
namespace {

using detail::PngErrors;

// Shared with the callbacks; an exception from the file is parked here while libpng unwinds by
// longjmp, and thrown again once it is out.
struct PngOutput {
  ByteSink* sink;
  std::exception_ptr failure;
};

void WriteData(png_structp png, png_bytep data, std::size_t size) {
  auto* output = static_cast<PngOutput*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    output->sink->Write(data, size);
  } catch (...) {
    output->failure = std::current_exception();
    failed = true;
  }
  // Outside the handler: the jump must not leave an exception half handled.
  if (failed) png_error(png, "write failed");
}

// The sink flushes when its owner is done with it.
void FlushData(png_structp) {}

class WriteStruct {
 public:
  WriteStruct(PngOutput& output, PngErrors& errors) {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &errors, detail::OnPngError,
                                   detail::OnPngWarning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
    if (info_ == nullptr) {
      png_destroy_write_struct(&png_, nullptr);
      throw std::bad_alloc();
    }
    png_set_write_fn(png_, &output, WriteData, FlushData);
  }
  ~WriteStruct() { png_destroy_write_struct(&png_, &info_); }
  WriteStruct(const WriteStruct&) = delete;
  WriteStruct& operator=(const WriteStruct&) = delete;

  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

bool WriteHeader(png_structp png, png_infop info, int width, int height) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // zlib's level 3: on an 800 x 480 photograph a quarter of the default level's time for a file
  // a tenth larger.
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  return true;
}

bool WriteRow(png_structp png, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_row(png, row);
  return true;
}

bool WriteEnd(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_end(png, info);
  return true;
}

}  // namespace

void WritePng(ByteSink& sink, int width, int height, const RowSource& rows) {
  if (width < 1 || height < 1) throw std::invalid_argument("WritePng: picture size below 1 x 1");
  PngOutput output{&sink, nullptr};
  PngErrors errors{};
  const WriteStruct write(output, errors);
  const auto failed = [&output, &errors] {
    if (output.failure) std::rethrow_exception(output.failure);
    detail::Fail("PNG", errors.message);
  };

  if (!WriteHeader(write.png(), write.info(), width, height)) failed();
  std::vector<std::uint32_t> colours(static_cast<std::size_t>(width));
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    rows(y, colours.data());
    for (std::size_t x = 0; x < colours.size(); ++x) {
      row[3 * x] = static_cast<png_byte>(colours[x]);
      row[3 * x + 1] = static_cast<png_byte>(colours[x] >> 8);
      row[3 * x + 2] = static_cast<png_byte>(colours[x] >> 16);
    }
    if (!WriteRow(write.png(), row.data())) failed();
  }
  if (!WriteEnd(write.png(), write.info())) failed();
}

void WritePng(ByteSink& sink, const Picture& picture) {
  WritePng(sink, picture.width, picture.height, [&picture](int y, std::uint32_t* colours) {
    std::copy_n(picture.Row(y), picture.width, colours);
  });
}

}  // namespace quenbrel::imaging
