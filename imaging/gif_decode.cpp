// The first frame of a GIF through giflib, read record by record so that nothing after that
// frame is decoded or even read.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <vector>

#include "imaging/internal.h"

namespace quenbrel::imaging::detail {
namespace {

constexpr char kFormat[] = "GIF";

int ReadData(GifFileType* gif, GifByteType* out, int count) {
  auto* input = static_cast<MemoryInput*>(gif->UserData);
  return static_cast<int>(input->Read(out, static_cast<std::size_t>(std::max(count, 0))));
}

[[noreturn]] void FailWith(int error) {
  const char* reason = GifErrorString(error);
  Fail(kFormat, reason != nullptr ? reason : "error " + std::to_string(error));
}

class GifFile {
 public:
  explicit GifFile(MemoryInput& input) {
    int error = 0;
    gif_ = DGifOpen(&input, ReadData, &error);
    if (gif_ == nullptr) FailWith(error);
  }
  ~GifFile() { DGifCloseFile(gif_, nullptr); }
  GifFile(const GifFile&) = delete;
  GifFile& operator=(const GifFile&) = delete;

  GifFileType* operator->() const { return gif_; }
  GifFileType* get() const { return gif_; }
  // Throws giflib's reason unless result is GIF_OK.
  void Check(int result) const {
    if (result != GIF_OK) FailWith(gif_->Error);
  }

 private:
  GifFileType* gif_;
};

// Reads up to the first image descriptor and gives the transparency index of the graphic
// control extension before it, -1 without one.
int SkipToFirstFrame(const GifFile& gif) {
  int transparent = -1;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    gif.Check(DGifGetRecordType(gif.get(), &type));
    if (type == IMAGE_DESC_RECORD_TYPE) return transparent;
    if (type == TERMINATE_RECORD_TYPE) Fail(kFormat, "the file holds no picture");
    if (type != EXTENSION_RECORD_TYPE) continue;
    int code = 0;
    GifByteType* block = nullptr;
    gif.Check(DGifGetExtension(gif.get(), &code, &block));
    GraphicsControlBlock control{};
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr &&
        DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
      transparent = control.TransparentColor;
    }
    while (block != nullptr) gif.Check(DGifGetExtensionNext(gif.get(), &block));
  }
}

}  // namespace

Picture DecodeGif(std::span<const std::uint8_t> bytes) {
  MemoryInput input{bytes.data(), bytes.size(), 0};
  const GifFile gif(input);
  CheckPictureSize(kFormat, gif->SWidth, gif->SHeight);
  const int transparent = SkipToFirstFrame(gif);
  gif.Check(DGifGetImageDesc(gif.get()));
  const GifImageDesc frame = gif->Image;
  CheckPictureSize(kFormat, std::max(frame.Width, 1), std::max(frame.Height, 1));

  const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  if (map == nullptr) FailWith(D_GIF_ERR_NO_COLOR_MAP);
  std::array<std::uint32_t, 256> palette;
  palette.fill(kOpaque);  // indices beyond the table
  for (int i = 0; i < std::min(map->ColorCount, 256); ++i) {
    const GifColorType& c = map->Colors[i];
    palette[static_cast<std::size_t>(i)] = Rgba(c.Red, c.Green, c.Blue, 0xFF);
  }
  if (transparent >= 0 && transparent < 256) palette[static_cast<std::size_t>(transparent)] = 0;

  // The screen outside the frame stays transparent.
  Picture picture = NewPicture(gif->SWidth, gif->SHeight, 0);
  if (frame.Width <= 0 || frame.Height <= 0) return picture;
  // An interlaced frame sends every 8th row from 0, every 8th from 4, every 4th from 2, then
  // every 2nd from 1.
  struct Pass {
    int first, step;
  };
  static constexpr Pass kInterlaced[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
  static constexpr Pass kSequential[] = {{0, 1}};
  const std::span<const Pass> passes =
      frame.Interlace ? std::span<const Pass>(kInterlaced) : std::span<const Pass>(kSequential);

  std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
  // Left and Top are unsigned 16-bit fields: the frame can stick out only to the right and below.
  const int visible_width = std::min(frame.Width, gif->SWidth - frame.Left);
  for (const Pass& pass : passes) {
    for (int row = pass.first; row < frame.Height; row += pass.step) {
      gif.Check(DGifGetLine(gif.get(), line.data(), frame.Width));
      const int y = frame.Top + row;
      if (y >= gif->SHeight) continue;
      for (int x = 0; x < visible_width; ++x) {
        picture.At(frame.Left + x, y) = palette[line[static_cast<std::size_t>(x)]];
      }
    }
  }
  return picture;
}

}  // namespace quenbrel::imaging::detail
