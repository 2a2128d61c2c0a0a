// JPEG through libjpeg-turbo. Its errors end in error_exit, which here jumps back by longjmp:
// the functions that call into the library keep no objects with destructors and change no
// locals after setjmp; what must be freed lives in their callers.
//
// <cstdio> comes before jpeglib.h, which uses FILE without including it.
#include <cstdio>
//
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "imaging/internal.h"
#include "imaging/orientation.h"

namespace quenbrel::imaging::detail {
namespace {

constexpr char kFormat[] = "JPEG";

struct ErrorManager {
  jpeg_error_mgr manager;  // first, so that libjpeg's pointer to it is one to the whole
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void OnError(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

// Warnings are mostly harmless damage that libjpeg works around, but at a premature end it
// would make up the missing rows in grey: a cut file is refused instead, as a cut BMP is.
void OnMessage(j_common_ptr cinfo, int level) {
  if (level == -1 && cinfo->err->msg_code == JWRN_JPEG_EOF) OnError(cinfo);
}

class Decompress {
 public:
  Decompress() {
    cinfo_.err = jpeg_std_error(&errors_.manager);
    errors_.manager.error_exit = OnError;
    errors_.manager.emit_message = OnMessage;
    errors_.message[0] = '\0';
    jpeg_create_decompress(&cinfo_);
  }
  ~Decompress() { jpeg_destroy_decompress(&cinfo_); }
  Decompress(const Decompress&) = delete;
  Decompress& operator=(const Decompress&) = delete;

  j_decompress_ptr cinfo() { return &cinfo_; }
  std::jmp_buf& jump() { return errors_.jump; }
  const char* message() const { return errors_.message; }

 private:
  ErrorManager errors_;
  jpeg_decompress_struct cinfo_;
};

bool IsCmyk(J_COLOR_SPACE space) { return space == JCS_CMYK || space == JCS_YCCK; }

bool ReadHeader(Decompress& d, std::span<const std::uint8_t> bytes) {
  if (setjmp(d.jump())) return false;
  jpeg_mem_src(d.cinfo(), bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(d.cinfo(), TRUE);
  return true;
}

bool Start(Decompress& d) {
  if (setjmp(d.jump())) return false;
  j_decompress_ptr cinfo = d.cinfo();
  // RGBA bytes are the colour's layout on a little-endian machine, alpha filled in as 255.
  cinfo->out_color_space = IsCmyk(cinfo->jpeg_color_space) ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(cinfo);
  return true;
}

// One channel of an ink colour: c and k are the values as stored, inverted when adobe.
std::uint32_t FromInk(std::uint32_t c, std::uint32_t k, bool adobe) {
  if (!adobe) {
    c = 255 - c;
    k = 255 - k;
  }
  return (c * k + 127) / 255;
}

// Reads every row into picture; ink holds one CMYK row when the file is CMYK.
bool ReadRows(Decompress& d, std::uint32_t* picture, std::uint8_t* ink) {
  if (setjmp(d.jump())) return false;
  j_decompress_ptr cinfo = d.cinfo();
  const JDIMENSION width = cinfo->output_width;
  const bool adobe = cinfo->saw_Adobe_marker;
  while (cinfo->output_scanline < cinfo->output_height) {
    std::uint32_t* row = picture + std::size_t{cinfo->output_scanline} * width;
    JSAMPROW target = ink != nullptr ? ink : reinterpret_cast<JSAMPROW>(row);
    jpeg_read_scanlines(cinfo, &target, 1);
    if (ink == nullptr) continue;
    for (JDIMENSION x = 0; x < width; ++x) {
      const std::uint8_t* p = ink + 4 * std::size_t{x};
      row[x] = Rgba(FromInk(p[0], p[3], adobe), FromInk(p[1], p[3], adobe),
                    FromInk(p[2], p[3], adobe), 0xFF);
    }
  }
  return true;
}

}  // namespace

Picture DecodeJpeg(std::span<const std::uint8_t> bytes) {
  Decompress d;
  if (!ReadHeader(d, bytes)) Fail(kFormat, d.message());
  CheckPictureSize(kFormat, d.cinfo()->image_width, d.cinfo()->image_height);
  if (!Start(d)) Fail(kFormat, d.message());

  const j_decompress_ptr cinfo = d.cinfo();
  Picture picture = NewPicture(cinfo->output_width, cinfo->output_height, 0);
  std::vector<std::uint8_t> ink;
  if (cinfo->out_color_space == JCS_CMYK) ink.resize(4 * std::size_t{cinfo->output_width});
  if (!ReadRows(d, picture.pixels.data(), ink.empty() ? nullptr : ink.data())) {
    Fail(kFormat, d.message());
  }
  // The rest of the file (after the last row) holds nothing the picture needs.

  if (ink.empty()) RgbaBytesToColours(picture);
  // Upright, as a camera's Exif tag asks and as browsers show it.
  Orient(picture, JpegOrientation(bytes));
  return picture;
}

}  // namespace quenbrel::imaging::detail
