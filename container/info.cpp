/*
 * Describes a container without writing anything, the way a decompose would see it.
 * InspectContainer reads the preamble, checks the header word and each complete placeholder
 * against what compose writes, and, if the preamble is whole, walks the image records with
 * WalkImages, stepping over pixel data rather than reading it. Every mismatch becomes a warning;
 * anything that stops pictures being read in full also becomes a fault, and decompose_error
 * records the error a decompose would stop with. DigestContainer must then be given the same bytes
 * from the same start, since it hashes each accepted record's pixels at the offsets
 * InspectContainer recorded.
 */
#include "container/info.h"

#include <algorithm>

#include "bytes/errors.h"
#include "bytes/picture_limit.h"

namespace quenbrel {
namespace {

// Only number, offset, byte count and record are filled; accepted, reason and the pixel counts
// keep their defaults for the caller to set.
RecordInfo Describe(int number, const RecordPart& part) {
  RecordInfo info;
  info.number = number;
  info.offset = part.offset;
  info.bytes = part.bytes;
  info.record = part.record;
  return info;
}

std::string Num(std::int64_t value) { return std::to_string(value); }

// A placeholder that differs from compose only adds warnings, never a fault.
void ComparePlaceholder(const RecordInfo& p, std::vector<std::string>& warnings) {
  const std::string name = "placeholder record " + Num(p.number) + ": ";
  const ImageRecord& r = p.record;
  // number counts from 1 but RecordParity takes the slot index from 0, so record 1 is checked
  // against RecordParity(0).
  const std::int32_t parity = RecordParity(p.number - 1);
  if (r.Parity != parity) {
    warnings.push_back(name + "parity " + Num(r.Parity) + ", compose writes " + Num(parity));
  }
  if (r.Width != kPlaceholderWidth) {
    warnings.push_back(name + "width " + Num(r.Width) + ", compose writes " +
                       Num(kPlaceholderWidth));
  }
  if (r.Height != kPlaceholderHeight) {
    warnings.push_back(name + "height " + Num(r.Height) + ", compose writes " +
                       Num(kPlaceholderHeight));
  }
  if (r.DataSize != 0) {
    warnings.push_back(name + "data size " + Num(r.DataSize) + ", compose writes 0");
  }
  if (r.Present != 0) {
    warnings.push_back(name + "present flag " + Num(r.Present) + ", compose writes 0");
  }
}

// previous: the last earlier record with a picture, whose size compose gives a slot without one.
void CompareImage(const RecordInfo& image, const std::optional<ImageRecord>& previous,
                  std::vector<std::string>& warnings, std::vector<std::string>& faults) {
  const std::string name = "image record " + Num(image.number) + ": ";
  const ImageRecord& r = image.record;
  const std::int32_t parity = RecordParity(image.number - 1);
  if (r.Parity != parity) {
    warnings.push_back(name + "parity " + Num(r.Parity) + ", compose writes " + Num(parity));
  }
  if (r.Width < 0 || r.Height < 0) {
    warnings.push_back(name + "size " + Num(r.Width) + " x " + Num(r.Height) +
                       ", compose never writes a negative size");
  }
  // The expected data size comes from the record's own width and height, so a record with no
  // picture is checked too.
  const std::int32_t data_size = RecordDataSize(r.Width, r.Height);
  if (r.DataSize != data_size) {
    warnings.push_back(name + "data size " + Num(r.DataSize) + ", compose writes " +
                       Num(data_size) + " for " + Num(r.Width) + " x " + Num(r.Height));
  }
  if (r.Present != 0 && r.Present != 1) {
    warnings.push_back(name + "present flag " + Num(r.Present) + ", compose writes 1 or 0");
  }
  // An empty slot is consistent only when an earlier record had a picture of the same size; before
  // any picture, compose would have written this slot with one.
  if (r.Present == 0) {
    if (!previous) {
      warnings.push_back(name + "no picture, compose always writes slot " + Num(image.number) +
                         " with one");
    } else if (r.Width != previous->Width || r.Height != previous->Height) {
      warnings.push_back(name + "no picture with size " + Num(r.Width) + " x " + Num(r.Height) +
                         ", compose gives it the size of the picture before it, " +
                         Num(previous->Width) + " x " + Num(previous->Height));
    }
  }
  // Only accepted records get a nonzero expected count, so only they can be cut short; the fault
  // repeats the warning just added.
  if (image.pixel_bytes_available < image.pixel_bytes_expected) {
    warnings.push_back(name + "pixel data cut short, " + Num(image.pixel_bytes_available) + " of " +
                       Num(image.pixel_bytes_expected) + " bytes");
    faults.push_back(warnings.back());
  }
}

// The present flag is checked first; otherwise the integer half of the data size is set beside the
// pixel count, e.g. data size 11 with 2 x 3 gives "11 / 2 is 5, not width x height 6".
std::string NotAcceptedReason(const ImageRecord& r) {
  if (r.Present == 0) return "present flag is 0";
  return "data size " + Num(r.DataSize) + " / 2 is " + Num(r.DataSize / 2) +
         ", not width x height " + Num(RecordPixelCount(r));
}

// Reads the image records the way a decompose does; stops where a decompose stops.
void WalkImages(ContainerReader& reader, ContainerInfo& info) {
  // Holds the last record with a nonzero present flag, accepted or not, for CompareImage.
  std::optional<ImageRecord> previous;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    // The file ends between records: a fault, but the walk stops with no decompose_error set here.
    if (reader.AtEnd()) {
      info.warnings.push_back("the file holds " + Num(slot) + " image records, compose writes 4");
      info.faults.push_back(info.warnings.back());
      return;
    }
    RecordInfo& image = info.images.emplace_back(Describe(slot + 1, reader.ReadRecordPart()));
    const std::string name = "image record " + Num(image.number) + ": ";
    // Half a record: the decompose fails reading past the end and the walk stops before any field
    // is judged.
    if (!image.Complete()) {
      image.reason = "record cut short, " + Num(image.bytes) + " of " + Num(kRecordSize) + " bytes";
      info.decompose_error = IoErrorMessage(kReadBeyondEndOfFile);
      info.faults.push_back(name + image.reason);
      return;
    }
    const ImageRecord& r = image.record;
    image.accepted = RecordAccepted(r);
    if (!image.accepted) image.reason = NotAcceptedReason(r);
    // A picture whose pixels a reader does not take: they would be read as the next record.
    if (!image.accepted && r.Present != 0) info.faults.push_back(name + image.reason);

    // A decompose sizes the working bitmap to every record it reads, accepted or not.
    if (!PictureFits(r.Width, r.Height)) {
      // Stops before the pixels are stepped over, so the pixel counts stay 0 and CompareImage is
      // not called for this record.
      info.decompose_error = kOutOfResources;
      info.warnings.push_back(name + Num(r.Width) + " x " + Num(r.Height) +
                              " is too large for the working bitmap");
      info.faults.push_back(info.warnings.back());
      return;
    }

    // A record that is not accepted has no pixel bytes skipped; whatever follows it is taken as
    // the next record.
    if (image.accepted) {
      image.pixel_bytes_expected = RecordPixelBytes(r);
      image.pixel_bytes_available = reader.SkipPixelData(r);
    }
    CompareImage(image, previous, info.warnings, info.faults);
    // Updated after CompareImage, so a record is only ever compared with earlier ones.
    if (r.Present != 0) previous = r;
    // An odd tail ends in half a pixel: the reader fails there and nothing is saved for the slot.
    if (image.pixel_bytes_available % 2 != 0) {
      info.decompose_error = IoErrorMessage(kReadBeyondEndOfFile);
      return;
    }
    if (image.accepted) ++info.pictures;
  }
  // Reached only after every slot is read; when the walk returns early, bytes_after_last stays
  // absent.
  info.bytes_after_last = reader.SkipToEnd();
  if (*info.bytes_after_last > 0) {
    info.warnings.push_back(Num(*info.bytes_after_last) +
                            " bytes after the four image records, compose writes none");
    info.faults.push_back(info.warnings.back());
  }
}

}  // namespace

ContainerInfo InspectContainer(ByteSource& source) {
  ContainerReader reader;
  reader.Open(source);
  ContainerInfo info;
  const Preamble preamble = reader.ReadPreamble();
  info.header_word = preamble.header_word;
  // No warning when the file is too short to hold a header word.
  if (info.header_word && *info.header_word != kHeaderWord) {
    info.warnings.push_back("header word " + Num(*info.header_word) + ", compose writes " +
                            Num(kHeaderWord));
  }
  for (const RecordPart& part : preamble.placeholders) {
    // Numbered from 1 in the order read; an incomplete placeholder is listed but not compared, as
    // its record fields are not meaningful.
    info.placeholders.push_back(Describe(static_cast<int>(info.placeholders.size()) + 1, part));
    if (part.Complete()) ComparePlaceholder(info.placeholders.back(), info.warnings);
  }
  if (preamble.bytes < kPreambleSize) {
    info.decompose_error = IoErrorMessage(kReadBeyondEndOfFile);
    info.warnings.push_back("the file ends inside the preamble, at " + Num(preamble.bytes) +
                            " of " + Num(kPreambleSize) + " bytes");
    info.faults.push_back(info.warnings.back());
  } else {
    WalkImages(reader, info);
  }
  // Where a decompose stops, the rest of the file still counts towards its size.
  reader.SkipToEnd();
  // The size is the reader's position once it has skipped to the end.
  info.size = reader.Position();
  reader.Close();
  return info;
}

ContainerDigests DigestContainer(ByteSource& source, const ContainerInfo& info) {
  ContainerDigests digests;
  Sha256 file;
  // The pixel bytes of each accepted record, [start, end) in the container.
  struct Range {
    std::int64_t start = 0;
    std::int64_t end = 0;
    Sha256 sha;
  };
  // One entry per record in info.images, empty for a record that is not accepted, so
  // digests.pixels lines up with images index by index.
  std::vector<std::optional<Range>> ranges;
  for (const RecordInfo& image : info.images) {
    std::optional<Range>& range = ranges.emplace_back();
    if (!image.accepted) continue;
    // Pixels follow the record's kRecordSize bytes; the range ends at the bytes available, and a
    // zero-length range finishes as the empty digest.
    const std::int64_t start = image.offset + kRecordSize;
    range.emplace(Range{start, start + image.pixel_bytes_available, Sha256()});
  }
  std::int64_t position = 0;
  for (;;) {
    // Positions count from 0 at the source's read position, which must be where InspectContainer
    // started for the offsets to match.
    const std::span<const std::uint8_t> bytes = source.Peek(kFileBufferSize);
    if (bytes.empty()) break;
    file.Update(bytes);
    const std::int64_t end = position + static_cast<std::int64_t>(bytes.size());
    for (std::optional<Range>& range : ranges) {
      if (!range) continue;
      // Each chunk is clipped to each range: for [100, 300) and a chunk at [0, 256), bytes 100 to
      // 256 are hashed; the next chunk at [256, 512) adds its first 44 bytes.
      const std::int64_t from = std::max(range->start, position);
      const std::int64_t to = std::min(range->end, end);
      if (from < to) {
        range->sha.Update(bytes.subspan(static_cast<std::size_t>(from - position),
                                        static_cast<std::size_t>(to - from)));
      }
    }
    source.Skip(bytes.size());
    position = end;
  }
  digests.file = file.Finish();
  for (std::optional<Range>& range : ranges) {
    digests.pixels.push_back(range ? std::optional(range->sha.Finish()) : std::nullopt);
  }
  return digests;
}

}  // namespace quenbrel
