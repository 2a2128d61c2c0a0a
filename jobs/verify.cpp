#include "jobs/verify.h"

#include <algorithm>
#include <array>

#include "bitmap/bitmap.h"
#include "bytes/little_endian.h"
#include "imaging/slot_picture.h"
#include "jobs/jobs.h"

namespace quenbrel {
namespace {

std::string Num(std::int64_t value) { return std::to_string(value); }

// The pixel bytes of each image record that a decompose takes, as far as bytes hold them.
std::array<std::span<const std::uint8_t>, kSlotCount> PixelBytes(
    std::span<const std::uint8_t> bytes, const ContainerInfo& info) {
  std::array<std::span<const std::uint8_t>, kSlotCount> pixels;
  for (const RecordInfo& image : info.images) {
    if (!image.accepted) continue;
    pixels[static_cast<std::size_t>(image.number - 1)] =
        bytes.subspan(static_cast<std::size_t>(image.offset + kRecordSize),
                      static_cast<std::size_t>(image.pixel_bytes_available));
  }
  return pixels;
}

// Decomposes bytes as the decompose command does, each picture saved as its BMP file in memory,
// decodes each file as a compose without options does, and names each slot whose pixel bytes,
// as a compose writes them (each RGB565 value low byte first), are not the container's. One slot
// at a time, so that the memory of one picture serves them all.
std::vector<std::string> RoundTripFaults(std::span<const std::uint8_t> bytes,
                                         const ContainerInfo& info) {
  const auto before = PixelBytes(bytes, info);
  std::vector<std::string> faults;
  MemorySource source(bytes);
  ContainerReader reader;
  reader.Open(source);
  DecomposedPicture decomposed;
  MemorySink file;  // one for every picture, so that its memory is taken once
  Decompose(reader, decomposed, [&](const DecomposedSlot& read) {
    if (!read.accepted) return;
    file.Clear();
    decomposed.WriteTo(file, PictureFile::kBmp);
    MemorySource saved(file.Bytes());
    const imaging::Rgb565Picture picture = imaging::DecodeBmpRgb565(saved);
    const std::span<const std::uint8_t> held = before[static_cast<std::size_t>(read.slot)];
    const std::size_t count = picture.pixels ? static_cast<std::size_t>(picture.width) *
                                                   static_cast<std::size_t>(picture.height)
                                             : 0;
    std::string fault = "slot " + Num(read.slot + 1) + ": decompose and compose give back ";
    if (2 * count != held.size()) {
      faults.push_back(fault + Num(2 * count) + " pixel bytes, not the " + Num(held.size()) +
                       " the container holds");
      return;
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (picture.pixels[i] != LoadU16le(held.data() + 2 * i)) {
        faults.push_back(fault + "other pixel bytes");
        return;
      }
    }
  });
  reader.Close();
  return faults;
}

}  // namespace

Verdict VerifyContainer(std::span<const std::uint8_t> bytes,
                        const std::optional<imaging::PictureSize>& expect, Digests digests) {
  Verdict verdict;
  MemorySource source(bytes);
  verdict.info = InspectContainer(source);
  if (digests == Digests::kTaken) {
    MemorySource again(bytes);
    verdict.digests = DigestContainer(again, verdict.info);
  }
  const ContainerInfo& info = verdict.info;

  std::vector<std::string>& reasons = verdict.reasons;
  reasons = info.faults;
  if (info.images.empty() || !info.images.front().accepted) {
    reasons.push_back("slot 1 holds no picture");
  }
  imaging::SlotSizes sizes;
  for (const RecordInfo& image : info.images) {
    if (!image.accepted) continue;
    sizes[static_cast<std::size_t>(image.number - 1)] =
        imaging::PictureSize{image.record.Width, image.record.Height};
  }
  if (expect) {
    const std::string wrong = imaging::NotExpectedSize(sizes, *expect);
    if (!wrong.empty()) reasons.push_back(wrong);
  } else {
    for (const std::string& wrong : imaging::SizeWarnings(sizes)) reasons.push_back(wrong);
  }
  if (info.faults.empty()) {
    verdict.round_trip_checked = true;
    for (const std::string& fault : RoundTripFaults(bytes, info)) reasons.push_back(fault);
  }

  for (const std::string& warning : info.warnings) {
    if (std::find(info.faults.begin(), info.faults.end(), warning) == info.faults.end()) {
      verdict.warnings.push_back(warning);
    }
  }
  return verdict;
}

Verdict VerifyContainer(ByteSource& source, const std::optional<imaging::PictureSize>& expect) {
  MemorySink bytes;
  ReadToEnd(source, bytes);
  return VerifyContainer(bytes.Bytes(), expect);
}

}  // namespace quenbrel
