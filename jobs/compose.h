// Compose and replace as every front end runs them: the slots as the front end has them (a file
// it opens, bytes, a picture decoded elsewhere, or nothing), read and checked before anything is
// written, with a small observer told of each slot and each warning.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bytes/byte_stream.h"
#include "container/container.h"
#include "container/info.h"
#include "imaging/picture.h"
#include "imaging/slot_picture.h"
#include "jobs/jobs.h"
#include "jobs/replace.h"

namespace quenbrel {

// One slot's picture as a front end has it.
struct SlotInput {
  enum Kind {
    kNone,     // no file: a slot without a picture
    kMissing,  // a file was named that is not there: a slot without a picture, with a warning
    kSource,   // a file that open() opens (its errors are the slot's)
    kBytes,    // a file's bytes in memory
    kPicture,  // a picture decoded elsewhere (colours with straight alpha)
  };
  Kind kind = kNone;
  std::string name;  // the file's path or name, as the slot's errors and warnings name it
  std::function<std::unique_ptr<ByteSource>()> open;  // kSource
  std::span<const std::uint8_t> bytes;                // kBytes; the caller keeps them alive
  const imaging::Picture* picture = nullptr;          // kPicture; the caller keeps it alive

  bool HasFile() const { return kind != kNone && kind != kMissing; }

  static SlotInput Missing(std::string name);
  static SlotInput Source(std::string name, std::function<std::unique_ptr<ByteSource>()> open);
  static SlotInput Bytes(std::string name, std::span<const std::uint8_t> bytes);
  static SlotInput OfPicture(std::string name, const imaging::Picture& picture);
};
using SlotInputs = std::array<SlotInput, kSlotCount>;

// What a front end is told while a job runs; each does nothing unless overridden.
class JobObserver {
 public:
  virtual ~JobObserver() = default;
  // Slot (0..3) was read: its picture has size, or it has none.
  virtual void SlotRead(int /*slot*/, const std::optional<imaging::PictureSize>& /*size*/) {}
  // A warning, one line without the program's name: a size that differs from slot 1's, a named
  // file that is not there.
  virtual void Warning(const std::string& /*text*/) {}
};

// The message a compose stops with, shown in a message box (no "." is added), when slot 1 has no
// file: a container needs its first picture.
std::optional<std::string> FirstSlotMessage(const SlotInput& first);

// The four pictures of a compose, read, taken through the steps and checked: what Compose writes.
class ComposePictures {
 public:
  // Reads every slot's picture (observer.SlotRead after each, a warning for each kMissing), then
  // checks them: with steps.expect every picture must have that size (else nothing is written and
  // CheckExpectedSize's error is thrown), without it each slot whose size differs from slot 1's is
  // a warning. Without options a BMP file goes straight into what the container stores. Errors
  // are the slot's (imaging::SlotError). The caller checks FirstSlotMessage first.
  ComposePictures(const SlotInputs& slots, const imaging::PictureSteps& steps,
                  JobObserver& observer);
  ComposePictures(const ComposePictures&) = delete;
  ComposePictures& operator=(const ComposePictures&) = delete;

  // The size of the container these pictures make.
  std::int64_t ContainerSize() const;
  // Writes the whole container into writer, created by the caller, who closes it.
  void WriteTo(ContainerWriter& writer) const;

 private:
  struct Slot {
    std::optional<TBitmap> bitmap;                 // a BMP file read by the working bitmap's loader
    std::optional<imaging::Rgb565Picture> rgb565;  // a BMP file read straight, without options
    std::optional<imaging::Picture> picture;       // any other, or with options
  };
  std::array<Slot, kSlotCount> slots_;
  imaging::SlotSizes sizes_;
};

// The slots a replace changes: for each slot, nothing to keep it, or its new input (kNone or
// kMissing for a slot without a picture).
using SlotReplacements = std::array<std::optional<SlotInput>, kSlotCount>;

// Reads the new pictures of a replace of the container info describes (with no faults), taken
// through steps, and checks them as ComposePictures does: expect for the new pictures, the size
// warnings over the container to be written. The result is ReplaceSlots' to write.
SlotChanges ReadReplacements(const ContainerInfo& info, const SlotReplacements& replacements,
                             const imaging::PictureSteps& steps, JobObserver& observer);

// Throws "Cannot keep the pictures of "<path>": <every fault>" unless info has no fault: a
// replace keeps slots byte for byte only where the whole structure holds.
void CheckKeepable(const ContainerInfo& info);

}  // namespace quenbrel
