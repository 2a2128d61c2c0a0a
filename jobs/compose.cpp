/*
 * Reads each slot's input into what a new or patched container stores. The ComposePictures
 * constructor reads the slots in order and keeps each one as ready RGB565 (a BMP without options),
 * as a TBitmap (another format without options) or as a Picture taken through the steps. It
 * reports each slot to the observer, then checks the sizes; WriteTo later hands views of the kept
 * slots to Compose. ReadReplacements does the same for the slots a replace changes, taking the
 * sizes of untouched slots from the container's records. The SlotInput factories build the tagged
 * inputs that both read.
 */
#include "jobs/compose.h"

#include <utility>

#include "bytes/errors.h"

namespace quenbrel {
namespace {

using imaging::Picture;
using imaging::PictureSize;
using imaging::PictureSteps;

// Reads the picture of slot from in: what ReadSlotPicture gives, from in's bytes however it
// holds them.
Picture ReadInput(int slot, const SlotInput& in, const PictureSteps& steps, TBitmap& bitmap) {
  switch (in.kind) {
    case SlotInput::kSource: {
      std::unique_ptr<ByteSource> source;
      try {
        // The source is opened only here, when the slot is read, and a failure to open is named
        // like the slot's other errors.
        source = in.open();
      } catch (const Error& e) {
        throw imaging::SlotError(slot, in.name, e);
      }
      return imaging::ReadSlotPicture(slot, in.name, *source, steps, bitmap);
    }
    case SlotInput::kBytes:
      return imaging::ReadSlotPicture(slot, in.name, in.bytes, steps, bitmap);
    case SlotInput::kPicture: {
      // A copy, so that the steps never change the caller's picture.
      Picture picture = *in.picture;
      imaging::TakeSteps(picture, steps);
      return picture;
    }
    case SlotInput::kNone:
    case SlotInput::kMissing:
      break;
  }
  // Reached only for a kind with no file to read; both callers test HasFile first.
  throw std::logic_error("ReadInput: a slot without a file");
}

std::string MissingWarning(int slot, const SlotInput& in) {
  return "slot " + std::to_string(slot + 1) + ": \"" + in.name +
         "\" does not exist, recorded without a picture";
}

// Checks the sizes of a container about to be written: every new picture (checked) must be
// expect's size where it is given; else each slot of written whose size differs from the first
// picture's is a warning.
void CheckSizes(const imaging::SlotSizes& checked, const imaging::SlotSizes& written,
                const PictureSteps& steps, JobObserver& observer) {
  // With expect, only the new pictures are checked and no size warnings are given; without it,
  // every written size is compared with the first.
  if (steps.expect) {
    imaging::CheckExpectedSize(checked, *steps.expect);
  } else {
    for (const std::string& warning : imaging::SizeWarnings(written)) observer.Warning(warning);
  }
}

}  // namespace

SlotInput SlotInput::Missing(std::string name) {
  SlotInput input;
  input.kind = kMissing;
  input.name = std::move(name);
  return input;
}

SlotInput SlotInput::Source(std::string name, std::function<std::unique_ptr<ByteSource>()> open) {
  SlotInput input;
  input.kind = kSource;
  input.name = std::move(name);
  input.open = std::move(open);
  return input;
}

SlotInput SlotInput::Bytes(std::string name, std::span<const std::uint8_t> bytes) {
  SlotInput input;
  input.kind = kBytes;
  input.name = std::move(name);
  // The span is a view: the bytes must outlive the input.
  input.bytes = bytes;
  return input;
}

SlotInput SlotInput::OfPicture(std::string name, const imaging::Picture& picture) {
  SlotInput input;
  input.kind = kPicture;
  input.name = std::move(name);
  // Held by address, not copied: the picture must outlive the SlotInput.
  input.picture = &picture;
  return input;
}

std::optional<std::string> FirstSlotMessage(const SlotInput& first) {
  if (first.HasFile()) return std::nullopt;
  return std::string(kFirstSlotMissing);
}

ComposePictures::ComposePictures(const SlotInputs& slots, const PictureSteps& steps,
                                 JobObserver& observer) {
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const auto at = static_cast<std::size_t>(slot);
    const SlotInput& in = slots[at];
    Slot& out = slots_[at];
    // The warning is given whether or not the slot is then read; HasFile alone decides that.
    if (in.kind == SlotInput::kMissing) observer.Warning(MissingWarning(slot, in));
    if (!in.HasFile()) {
      observer.SlotRead(slot, std::nullopt);
      continue;
    }
    // Each slot gets its own TBitmap, so out.bitmap can take it by move.
    TBitmap bitmap;
    // A kPicture input is already decoded, so it always goes through ReadInput.
    if (steps.Given() || in.kind == SlotInput::kPicture) {
      out.picture = ReadInput(slot, in, steps, bitmap);
      sizes_[at] = PictureSize{out.picture->width, out.picture->height};
    } else {
      // Without options a BMP file goes straight into RGB565; another format into the bitmap.
      if (in.kind == SlotInput::kBytes) {
        out.rgb565 = imaging::LoadSlotPicture(slot, in.name, in.bytes, bitmap);
      } else {
        std::unique_ptr<ByteSource> source;
        try {
          source = in.open();
        } catch (const Error& e) {
          throw imaging::SlotError(slot, in.name, e);
        }
        out.rgb565 = imaging::LoadSlotPicture(slot, in.name, *source, bitmap);
      }
      // nullopt means the format was not BMP, and the picture is in bitmap.
      if (out.rgb565) {
        sizes_[at] = PictureSize{out.rgb565->width, out.rgb565->height};
      } else {
        sizes_[at] = PictureSize{bitmap.Width(), bitmap.Height()};
        out.bitmap = std::move(bitmap);
      }
    }
    observer.SlotRead(slot, sizes_[at]);
  }
  // Both arguments are sizes_ because every picture of a compose is new.
  CheckSizes(sizes_, sizes_, steps, observer);
}

std::int64_t ComposePictures::ContainerSize() const {
  // Example: a 320 x 240 slot adds 2 * 320 * 240 = 153600 bytes; a slot of zero width or height
  // adds nothing.
  std::int64_t size = kPreambleSize + std::int64_t{kSlotCount} * kRecordSize;
  for (const std::optional<PictureSize>& picture : sizes_) {
    if (picture && picture->width > 0 && picture->height > 0) {
      size += 2 * std::int64_t{picture->width} * picture->height;
    }
  }
  return size;
}

void ComposePictures::WriteTo(ContainerWriter& writer) const {
  // These hold the pixel views that pictures points into, so they must live until Compose returns.
  std::array<std::optional<BitmapPixels>, kSlotCount> bitmap_pixels;
  std::array<std::optional<PicturePixels>, kSlotCount> picture_pixels;
  std::array<SlotPicture, kSlotCount> pictures;
  for (std::size_t at = 0; at < kSlotCount; ++at) {
    const Slot& slot = slots_[at];
    if (const auto& ready = slot.rgb565) {
      // A ready RGB565 picture has no pixel source; its values are passed as they are.
      pictures[at] = {ready->width, ready->height, nullptr, &*ready};
    } else if (const auto& bitmap = slot.bitmap) {
      pictures[at] = {bitmap->Width(), bitmap->Height(), &bitmap_pixels[at].emplace(*bitmap)};
    } else if (const auto& picture = slot.picture) {
      pictures[at] = {picture->width, picture->height, &picture_pixels[at].emplace(*picture)};
    }
  }
  Compose(writer, pictures);
}

SlotChanges ReadReplacements(const ContainerInfo& info, const SlotReplacements& replacements,
                             const PictureSteps& steps, JobObserver& observer) {
  SlotChanges changes;
  imaging::SlotSizes new_sizes;
  imaging::SlotSizes sizes;  // of the container to be written
  // One bitmap serves every slot; each read reuses it.
  TBitmap bitmap;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const auto at = static_cast<std::size_t>(slot);
    const std::optional<SlotInput>& in = replacements[at];
    SlotChange& change = changes[at];
    if (!in) {
      const ImageRecord& kept = info.images[at].record;
      // A kept slot's size still counts for the warnings, so that new pictures are compared with
      // it.
      if (kept.Present != 0) sizes[at] = PictureSize{kept.Width, kept.Height};
    } else if (!in->HasFile()) {
      change.kind = SlotChange::kNoPicture;
      observer.SlotRead(slot, std::nullopt);
    } else {
      change.kind = SlotChange::kPicture;
      change.picture = ReadInput(slot, *in, steps, bitmap);
      // Only replaced slots go into new_sizes, which expect checks; sizes also holds the kept
      // ones.
      new_sizes[at] = sizes[at] = PictureSize{change.picture.width, change.picture.height};
      observer.SlotRead(slot, new_sizes[at]);
    }
  }
  CheckSizes(new_sizes, sizes, steps, observer);
  return changes;
}

void CheckKeepable(const ContainerInfo& info) {
  if (info.faults.empty()) return;
  std::string reasons;
  // Faults are joined with "; ", for example "a; b".
  for (const std::string& fault : info.faults) reasons += (reasons.empty() ? "" : "; ") + fault;
  throw Error("Cannot keep the pictures of \"" + info.path + "\": " + reasons);
}

}  // namespace quenbrel
