/*
 * Copies a container into writer slot by slot, checking the preamble and each record read against
 * info, and keeps, replaces or empties each slot as changes say. Two running sizes carry from slot
 * to slot: the last picture's size in the container written and in the one read.
 */
#include "jobs/replace.h"

#include <stdexcept>

#include "jobs/jobs.h"

namespace quenbrel {
namespace {

bool SamePreamble(const Preamble& preamble, const ContainerInfo& info) {
  if (preamble.bytes != kPreambleSize || preamble.header_word != info.header_word ||
      preamble.placeholders.size() != info.placeholders.size()) {
    return false;
  }
  for (std::size_t i = 0; i < info.placeholders.size(); ++i) {
    if (preamble.placeholders[i].record != info.placeholders[i].record) return false;
  }
  return true;
}

// The record compose writes for a slot.
ImageRecord ComposedRecord(int slot, std::int32_t width, std::int32_t height,
                           std::int32_t present) {
  return {RecordParity(slot), width, height, RecordDataSize(width, height), present};
}

}  // namespace

void ReplaceSlots(ContainerReader& reader, const ContainerInfo& info, const SlotChanges& changes,
                  ContainerWriter& writer) {
  // A faulty info is the caller's error, so it throws a logic_error rather than a container Error.
  if (!info.faults.empty() || info.images.size() != kSlotCount) {
    throw std::logic_error("ReplaceSlots: a container that cannot be kept");
  }
  const auto expect = [&info](bool same) {
    if (!same) throw Error("\"" + info.path + "\" changed while it was read");
  };
  const Preamble preamble = reader.ReadPreamble();
  expect(SamePreamble(preamble, info));
  writer.WritePreamble(preamble);

  // The size of the last picture before a slot, which a slot without one takes: in the container
  // being written, and in the one read, to tell a record that compose wrote.
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t read_width = 0;
  std::int32_t read_height = 0;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const ImageRecord record = reader.ReadImageRecord();
    expect(record == info.images[static_cast<std::size_t>(slot)].record);
    const SlotChange& change = changes[static_cast<std::size_t>(slot)];
    // This is computed before read_width takes this record's size. For example, after a slot 0
    // picture of 100 x 50, a slot 1 record of 100 x 50 without a picture matches, so it is
    // rewritten with the running size of the written container.
    const bool composed_empty_slot = record == ComposedRecord(slot, read_width, read_height, 0);
    if (record.Present != 0) {
      read_width = record.Width;
      read_height = record.Height;
    }
    if (change.kind == SlotChange::kKeep && !composed_empty_slot) {
      writer.WriteRecord(record);
      if (RecordAccepted(record)) writer.CopyPixelData(reader, record);
      if (record.Present != 0) {
        width = record.Width;
        height = record.Height;
      }
      continue;
    }
    // A replaced slot still has its pixel bytes skipped; fewer bytes than the record needs means
    // the file changed.
    if (RecordAccepted(record)) {
      expect(reader.SkipPixelData(record) == RecordPixelBytes(record));
    }
    if (change.kind == SlotChange::kPicture) {
      width = change.picture.width;
      height = change.picture.height;
      writer.WriteImageRecord(slot, width, height, 1);
      PicturePixels source(change.picture);
      writer.WritePixelData(width, height, source);
    } else {
      writer.WriteImageRecord(slot, width, height, 0);
    }
  }
  // Bytes left after the fourth slot also count as a change.
  expect(reader.AtEnd());
}

}  // namespace quenbrel
