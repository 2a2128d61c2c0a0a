// The container reader, driven call by call as a decompose drives it, against a byte-level model
// of the format: every record, pixel, position, end test and read error must be the one the
// bytes call for, and nothing may be read beyond them. Then the inspection of the same bytes
// must meet the records the reader met, at the same places. All in memory: no file is written.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "container/container.h"
#include "container/info.h"
#include "bytes/byte_stream.h"
#include "bytes/little_endian.h"
#include "bytes/picture_limit.h"
#include "fuzz/fuzz_support.h"

namespace quenbrel::fuzz {
namespace {

std::int32_t WrappingProduct(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

ImageRecord RecordAt(const std::uint8_t* fields) {
  return {LoadI32le(fields), LoadI32le(fields + 4), LoadI32le(fields + 8), LoadI32le(fields + 12),
          LoadI32le(fields + 16)};
}

// Checks each run of pixels against the bytes of the record being read.
class ModelSink final : public PixelSink {
 public:
  void Start(const std::uint8_t* pixels, std::int32_t width, std::int32_t pixel_limit) {
    pixels_ = pixels;
    width_ = width;
    limit_ = pixel_limit;
    handed_ = 0;
  }
  std::int32_t Handed() const { return handed_; }

  void Put(std::int32_t x, std::int32_t y, const std::uint32_t* colours,
           std::int32_t count) override {
    Check(count > 0, "a run of no pixels");
    Check(count <= limit_ - handed_, "more pixels than the record and the file hold");
    for (std::int32_t i = 0; i < count; ++i) {
      const std::int32_t n = handed_ + i;
      Check(std::int64_t{x} + i == n % width_ && y == n / width_, "pixel at the wrong position");
      const std::uint32_t v = LoadU16le(pixels_ + 2 * static_cast<std::size_t>(n));
      const std::uint32_t colour = (v & 0x001F) << 19 | (v & 0x07E0) << 5 | (v & 0xF800) >> 8;
      Check(colours[i] == colour, "pixel with the wrong colour");
    }
    handed_ += count;
  }

 private:
  const std::uint8_t* pixels_ = nullptr;
  std::int32_t width_ = 1;
  std::int32_t limit_ = 0;
  std::int32_t handed_ = 0;
};

// Calls step, which must throw "Read beyond end of file" exactly when short is true.
template <typename Step>
void Expect(bool short_read, Step step) {
  bool thrown = false;
  try {
    step();
  } catch (const IoError& error) {
    Check(error.Code() == kReadBeyondEndOfFile, "an I/O error other than a short read");
    thrown = true;
  }
  Check(thrown == short_read, short_read ? "a short read not reported" : "a spurious short read");
}

}  // namespace
}  // namespace quenbrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quenbrel;
  using namespace quenbrel::fuzz;
  const std::span<const std::uint8_t> bytes(data, size);
  MemorySource source(bytes);
  ContainerReader reader;
  reader.Open(source);
  std::size_t pos = 0;
  bool failed = size < static_cast<std::size_t>(kPreambleSize);
  Expect(failed, [&] { reader.SkipPreamble(); });
  pos = kPreambleSize;
  ModelSink sink;
  std::vector<std::size_t> offsets;  // of the image records read, the last maybe cut
  for (int slot = 0; slot < kSlotCount && !failed; ++slot) {
    const bool at_end = pos >= size;
    Check(reader.AtEnd() == at_end, "AtEnd differs from the read position");
    if (at_end) break;

    offsets.push_back(pos);
    failed = size - pos < static_cast<std::size_t>(kRecordSize);
    ImageRecord record;
    Expect(failed, [&] { record = reader.ReadImageRecord(); });
    if (failed) break;
    Check(record == RecordAt(data + pos), "record fields differ from the bytes");
    pos += kRecordSize;

    const bool accepted =
        record.Present != 0 && record.DataSize / 2 == WrappingProduct(record.Width, record.Height);
    Check(RecordAccepted(record) == accepted, "acceptance differs");
    if (!accepted) continue;

    const std::int32_t count = WrappingProduct(record.Width, record.Height);
    const std::size_t left = size - pos;
    const std::size_t whole = left / 2;
    const std::int32_t readable =
        count <= 0
            ? 0
            : (whole < static_cast<std::size_t>(count) ? static_cast<std::int32_t>(whole) : count);
    failed = count > 0 && whole < static_cast<std::size_t>(count) && left % 2 == 1;
    sink.Start(data + pos, count > 0 ? record.Width : 1, readable);
    std::optional<std::int32_t> result;
    Expect(failed, [&] { result = reader.ReadPixelData(record, sink); });
    Check(sink.Handed() == readable, "pixels before the end of the file were not all handed over");
    if (result) Check(*result == readable, "the pixel count differs from the pixels handed over");
    pos += 2 * static_cast<std::size_t>(readable);
  }
  reader.Close();
  if (!failed) Check(source.Position() == pos, "the reader took more bytes than it handed over");

  MemorySource again(bytes);
  const ContainerInfo info = InspectContainer(again);
  Check(info.size == static_cast<std::int64_t>(size), "the size differs");
  Check(again.AtEnd(), "inspecting stops before the end");
  Check(info.header_word.has_value() == (size >= 4), "the header word differs");
  // Inspecting stops early only at a record too large for a decompose's working bitmap.
  const bool too_large = info.decompose_error == kOutOfResources;
  Check(too_large ? info.images.size() <= offsets.size() : info.images.size() == offsets.size(),
        "inspecting meets other records than reading");
  for (std::size_t i = 0; i < info.images.size(); ++i) {
    const RecordInfo& image = info.images[i];
    Check(image.offset == static_cast<std::int64_t>(offsets[i]), "a record at another place");
    Check(image.bytes == static_cast<int>(std::min<std::size_t>(kRecordSize, size - offsets[i])),
          "a record of another length");
    if (!image.Complete()) continue;
    Check(image.record == RecordAt(data + offsets[i]),
          "inspected record fields differ from the bytes");
    Check(image.pixel_bytes_available <= image.pixel_bytes_expected,
          "more pixel bytes than claimed");
  }
  return 0;
}
