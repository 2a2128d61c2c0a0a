// Writes the seed corpora of the fuzz targets into a folder, with the program's own code:
//   FOLDER/bitmap/     every BMP variant the tests build, at two sizes, and what the working
//                      bitmap saves after loading some of them
//   FOLDER/container/  containers written by the compose sequence and the container writer, and
//                      the cut and odd records a decompose must also get through
//
//   quenbrel_fuzz_seeds FOLDER
#include <array>
#include <optional>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "jobs/jobs.h"
#include "tests/support/bmp_file.h"
#include "io/by_path.h"

namespace quenbrel {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Record(std::int32_t parity, std::int32_t width, std::int32_t height,
                   std::int32_t data_size, std::int32_t present) {
  test::Bytes w;
  w.I32(parity);
  w.I32(width);
  w.I32(height);
  w.I32(data_size);
  w.I32(present);
  return w.str();
}

void WriteBitmaps(const fs::path& folder) {
  for (const test::Variant variant : test::kAllVariants) {
    Write(folder / (std::string(test::Name(variant)) + "-3x2.bmp"), test::Build(variant, 3, 2));
    Write(folder / (std::string(test::Name(variant)) + "-7x5.bmp"), test::Build(variant, 7, 5));
  }
  Write(folder / "empty.bmp", "");

  // What the program itself writes: a palette picture kept as it is, and converted to 24 bits.
  TBitmap bitmap;
  LoadBitmapFile(bitmap, (folder / "pal8-7x5.bmp").string());
  SaveBitmapFile(bitmap, (folder / "saved-pal8.bmp").string());
  bitmap.ConvertToTrueColour();
  SaveBitmapFile(bitmap, (folder / "saved-truecolour.bmp").string());
  LoadBitmapFile(bitmap, (folder / "pal1-7x5.bmp").string());
  SaveBitmapFile(bitmap, (folder / "saved-pal1.bmp").string());
}

// Composes out from the named files of bitmaps, one a slot; an empty name leaves the slot empty.
void Compose(const fs::path& bitmaps, const fs::path& out,
             const std::array<std::string, kSlotCount>& names) {
  std::array<TBitmap, kSlotCount> loaded;
  std::array<std::optional<BitmapPixels>, kSlotCount> pixels;
  std::array<SlotPicture, kSlotCount> pictures;
  for (std::size_t slot = 0; slot < kSlotCount; ++slot) {
    if (names[slot].empty()) continue;
    LoadBitmapFile(loaded[slot], (bitmaps / names[slot]).string());
    pictures[slot] = {loaded[slot].Width(), loaded[slot].Height(), &pixels[slot].emplace(loaded[slot])};
  }
  ContainerFileWriter writer;
  writer.Create(out.string());
  quenbrel::Compose(writer, pictures);
  writer.Close();
}

void WriteContainers(const fs::path& bitmaps, const fs::path& folder) {
  Compose(bitmaps, folder / "four.dll",
          {"rgb24-3x2.bmp", "pal8-7x5.bmp", "pal1-3x2.bmp", "rle8-7x5.bmp"});
  Compose(bitmaps, folder / "gap.dll", {"rgb24topdown-3x2.bmp", "", "pal4-3x2.bmp", ""});
  Compose(bitmaps, folder / "one.dll", {"rgb32-3x2.bmp", "", "", ""});
  Compose(bitmaps, folder / "empty-picture.dll", {"empty.bmp", "rgb565-3x2.bmp", "", ""});

  // The two-pixel example: red and blue in slot 0, nothing else.
  struct RedBlue final : PixelSource {
    void Get(std::int32_t x, std::int32_t, std::uint32_t* colours, std::int32_t count) override {
      for (std::int32_t i = 0; i < count; ++i) colours[i] = x + i == 0 ? 0x000000FF : 0x00FF0000;
    }
  } red_blue;
  {
    ContainerFileWriter writer;
    writer.Create((folder / "example.dll").string());
    writer.WritePreamble();
    writer.WriteImageRecord(0, 2, 1, 1);
    writer.WritePixelData(2, 1, red_blue);
    for (int position = 1; position < kSlotCount; ++position)
      writer.WriteImageRecord(position, 2, 1, 0);
    writer.Close();
  }

  const std::string four = Read(folder / "four.dll");
  const std::string preamble = four.substr(0, kPreambleSize);
  Write(folder / "preamble-only.dll", preamble);
  Write(folder / "cut-in-record.dll", four.substr(0, kPreambleSize + 7));
  Write(folder / "cut-even-in-pixels.dll", four.substr(0, kPreambleSize + kRecordSize + 4));
  Write(folder / "cut-odd-in-pixels.dll", four.substr(0, kPreambleSize + kRecordSize + 5));
  Write(folder / "extra-after-four.dll", four + Record(1, 1, 1, 2, 1) + "ab");
  // A size that does not match its data: the pixels are read as the next record.
  Write(folder / "mismatch.dll", preamble + Record(1, 2, 2, 6, 1) + std::string(8, '\x11') +
                                     std::string(12, '\0') + Record(2, 1, 2, 5, 7) + "wxyz");
  Write(folder / "negative.dll", preamble + Record(1, -2, -3, 12, 1) + std::string(12, '\x5A') +
                                     Record(2, -1, 3, -6, 1) + Record(1, 0, 5, 1, 1));
}

}  // namespace
}  // namespace quenbrel

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  try {
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder / "bitmap");
    std::filesystem::create_directories(folder / "container");
    quenbrel::WriteBitmaps(folder / "bitmap");
    quenbrel::WriteContainers(folder / "bitmap", folder / "container");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
    return 1;
  }
  return 0;
}
