// The decoders and the PNG writer of a build without the picture libraries: formats are still
// recognised (imaging/decode.cpp), and a file of one of them fails as any undecodable file does,
// naming its format.
#include "imaging/internal.h"
#include "imaging/png_write.h"

namespace quenbrel::imaging {
namespace detail {

Picture DecodePng(std::span<const std::uint8_t>) { Fail("PNG", "not read by this build"); }
Picture DecodeJpeg(std::span<const std::uint8_t>) { Fail("JPEG", "not read by this build"); }
Picture DecodeGif(std::span<const std::uint8_t>) { Fail("GIF", "not read by this build"); }

}  // namespace detail

void WritePng(ByteSink&, int, int, const RowSource&) {
  detail::Fail("PNG", "not written by this build");
}

void WritePng(ByteSink& sink, const Picture& picture) {
  WritePng(sink, picture.width, picture.height, {});
}

}  // namespace quenbrel::imaging
