// The page's way into the core: plain C functions over bytes in the module's memory, called by the
// script of web/page.html. The script only shows and hands over; every picture is read, taken
// through the options and written by the same code as the window's and quenbrel-cli's.
//
// The page's four slots live here, so that a compose sees exactly what was picked. A call that
// fails returns kFailed with the text of the window's error box in qb_text(); one that stops with
// one of the window's messages returns kMessage with that message; nothing else is changed by
// either. Results stay readable (qb_output, qb_number, qb_text) until the next call that makes
// results.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bytes/byte_stream.h"
#include "bytes/errors.h"
#include "container/container.h"
#include "container/info.h"
#include "imaging/decode.h"
#include "imaging/picture.h"
#include "imaging/slot_picture.h"
#include "jobs/compose.h"
#include "jobs/drops.h"
#include "jobs/jobs.h"
#include "jobs/replace.h"

namespace quenbrel::web {
namespace {

constexpr int kDone = 0;
constexpr int kMessage = 1;
constexpr int kFailed = 2;

struct Results {
  std::vector<std::vector<std::uint8_t>> outputs;
  std::vector<std::int32_t> numbers;
  std::string text;
};
Results results;

struct Slot {
  enum Kind { kEmpty, kFile, kRgba };
  Kind kind = kEmpty;
  std::string name;
  std::vector<std::uint8_t> bytes;  // a file's bytes (kFile)
  imaging::Picture picture;         // colours with straight alpha (kRgba)
  // Unchanged since the decompose of container, whose record and pixel bytes it keeps.
  bool from_container = false;
};
std::array<Slot, kSlotCount> slots;
// The container last decomposed, when every slot of it can be kept byte for byte; empty else.
std::vector<std::uint8_t> container;
// Room the script fills before a call that reads it (qb_input).
std::vector<std::uint8_t> input;

// Runs job, turning what it throws into kFailed and the text the window's error box shows.
template <typename Job>
int Run(Job job) {
  results = {};
  try {
    return job();
  } catch (const std::bad_alloc&) {
    results = {};
    results.text = ErrorBoxText("Out of memory");
  } catch (const std::exception& e) {
    results = {};
    results.text = ErrorBoxText(e.what());
  }
  return kFailed;
}

int Message(const char* text) {
  results.text = text;
  return kMessage;
}

// The picture as the canvas takes it: R, G, B, A bytes, row by row from the top, opaque.
std::vector<std::uint8_t> CanvasBytes(const TBitmap& bitmap) {
  const auto width = static_cast<std::size_t>(std::max(bitmap.Width(), 0));
  const auto height = static_cast<std::size_t>(std::max(bitmap.Height(), 0));
  std::vector<std::uint8_t> bytes(width * height * 4);
  std::vector<std::uint32_t> row(width);
  for (std::size_t y = 0; y < height; ++y) {
    bitmap.GetRow(0, static_cast<int>(y), row.data(), static_cast<int>(width));
    std::uint8_t* out = bytes.data() + y * width * 4;
    for (std::uint32_t colour : row) {
      *out++ = static_cast<std::uint8_t>(colour);
      *out++ = static_cast<std::uint8_t>(colour >> 8);
      *out++ = static_cast<std::uint8_t>(colour >> 16);
      *out++ = 0xFF;
    }
  }
  return bytes;
}

// The steps of the page's options: a size with scale "fit" or "fill" scales to it, with "none"
// every new picture must have it; a background counts as given when it is not black or another
// option is, so that the page without options writes what compose without options writes.
imaging::PictureSteps StepsOf(const std::string& size_text, const std::string& scale,
                              const std::string& background_text, bool dither) {
  imaging::PictureSteps steps;
  if (!size_text.empty()) {
    const std::optional<imaging::PictureSize> size = imaging::ParseSize(size_text);
    if (!size) {
      throw Error("The screen size must be WIDTHxHEIGHT such as 800x480, each from 1 to " +
                  std::to_string(imaging::kMaxOptionSide));
    }
    if (scale == "fit") {
      steps.fit = size;
    } else if (scale == "fill") {
      steps.fill = size;
    } else {
      steps.expect = size;
    }
  }
  steps.dither = dither;
  const std::optional<std::uint32_t> background = imaging::ParseColour(background_text);
  if (!background) throw Error("The background must be a colour #RRGGBB such as #FFFFFF");
  if (*background != 0 || steps.Given()) steps.background = background;
  return steps;
}

// A slot as the jobs take it: its bytes, or the browser's decode of them.
SlotInput InputOf(const Slot& slot) {
  switch (slot.kind) {
    case Slot::kFile:
      return SlotInput::Bytes(slot.name, slot.bytes);
    case Slot::kRgba:
      return SlotInput::OfPicture(slot.name, slot.picture);
    case Slot::kEmpty:
      break;
  }
  return {};
}

// Compose of the slots as quenbrel-cli compose writes it from the same files and options.
std::vector<std::uint8_t> ComposeSlots(const imaging::PictureSteps& steps, JobObserver& observer) {
  SlotInputs inputs;
  for (std::size_t at = 0; at < kSlotCount; ++at) inputs[at] = InputOf(slots[at]);
  const ComposePictures pictures(inputs, steps, observer);
  MemorySink sink;
  sink.Reserve(static_cast<std::size_t>(pictures.ContainerSize()));
  ContainerWriter writer;
  writer.Create(sink);
  pictures.WriteTo(writer);
  writer.Close();
  return sink.Take();
}

// The container last decomposed with the slots changed since, as quenbrel-cli replace writes it:
// the other slots keep their bytes.
std::vector<std::uint8_t> ReplaceChangedSlots(const imaging::PictureSteps& steps,
                                              JobObserver& observer) {
  MemorySource inspected(container);
  ContainerInfo info = InspectContainer(inspected);
  info.path = kContainerName;
  SlotReplacements replacements;
  for (std::size_t at = 0; at < kSlotCount; ++at) {
    if (!slots[at].from_container) replacements[at] = InputOf(slots[at]);
  }
  const SlotChanges changes = ReadReplacements(info, replacements, steps, observer);
  MemorySource source(container);
  ContainerReader reader;
  reader.Open(source);
  MemorySink sink;
  ContainerWriter writer;
  writer.Create(sink);
  ReplaceSlots(reader, info, changes, writer);
  writer.Close();
  reader.Close();
  return sink.Take();
}

// Whether a replace can keep every slot of the container in bytes byte for byte.
bool Keepable(std::span<const std::uint8_t> bytes) {
  MemorySource source(bytes);
  return InspectContainer(source).faults.empty();
}

}  // namespace
}  // namespace quenbrel::web

using namespace quenbrel;
using namespace quenbrel::web;

extern "C" {

// Room for size bytes that the next call reading input takes; valid until then.
EMSCRIPTEN_KEEPALIVE std::uint8_t* qb_input(int size) {
  input.assign(static_cast<std::size_t>(std::max(size, 0)), 0);
  return input.data();
}

EMSCRIPTEN_KEEPALIVE int qb_output_count() { return static_cast<int>(results.outputs.size()); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* qb_output(int index) {
  return results.outputs[static_cast<std::size_t>(index)].data();
}
EMSCRIPTEN_KEEPALIVE int qb_output_size(int index) {
  return static_cast<int>(results.outputs[static_cast<std::size_t>(index)].size());
}
EMSCRIPTEN_KEEPALIVE int qb_number_count() { return static_cast<int>(results.numbers.size()); }
EMSCRIPTEN_KEEPALIVE int qb_number(int index) {
  return results.numbers[static_cast<std::size_t>(index)];
}
EMSCRIPTEN_KEEPALIVE const char* qb_text() { return results.text.c_str(); }

// Whether the input's first bytes announce a picture that the core decodes itself: 1 for a BMP,
// 0 for a PNG, JPEG or GIF or anything else (for the browser's decoders to try first).
EMSCRIPTEN_KEEPALIVE int qb_is_bmp() {
  return imaging::RecognizeFormat(input) == imaging::PictureFormat::kBmp ? 1 : 0;
}

// Refuses a picture of width x height beyond the picture limit, as the window's loader does, before
// the browser decodes it.
EMSCRIPTEN_KEEPALIVE int qb_check_size(int width, int height) {
  return Run([&] {
    TBitmap::CheckSize(width, height);
    return kDone;
  });
}

// Loads the input as the window loads a BMP file: output 0 is the picture as canvas bytes,
// numbers its width and height. The input stays, for qb_set_slot.
EMSCRIPTEN_KEEPALIVE int qb_load_bmp() {
  return Run([] {
    TBitmap bitmap;
    bitmap.LoadFromBytes(input);
    results.outputs.push_back(CanvasBytes(bitmap));
    results.numbers = {bitmap.Width(), bitmap.Height()};
    return kDone;
  });
}

// Makes the input slot's picture: the file name (kFile, the input its bytes) or the browser's
// decode of it (kRgba, the input width x height R, G, B, A bytes with straight alpha).
EMSCRIPTEN_KEEPALIVE int qb_set_slot(int slot, int kind, const char* name, int width, int height) {
  return Run([&] {
    Slot& to = slots.at(static_cast<std::size_t>(slot));
    Slot set{.kind = static_cast<Slot::Kind>(kind), .name = name};
    if (set.kind == Slot::kFile) {
      set.bytes = std::move(input);
    } else if (set.kind == Slot::kRgba) {
      if (!PictureFits(width, height)) throw Error(kOutOfResources);
      set.picture = imaging::Picture::Filled(width, height, 0);
      std::memcpy(set.picture.pixels.data(), input.data(),
                  std::min(input.size(), set.picture.pixels.size() * 4));
    }
    input = {};
    to = std::move(set);
    return kDone;
  });
}

// Composes the slots with the page's options (StepsOf): output 0 is the container. After a
// decompose, the slots not changed since keep their bytes (ReplaceChangedSlots).
EMSCRIPTEN_KEEPALIVE int qb_compose(const char* size, const char* scale, const char* background,
                                    int dither) {
  return Run([&] {
    if (const auto message = FirstSlotMessage(InputOf(slots[0]))) return Message(message->c_str());
    const imaging::PictureSteps steps = StepsOf(size, scale, background, dither != 0);
    // The page shows no size warnings, as the window shows none.
    JobObserver quiet;
    results.outputs.push_back(container.empty() ? ComposeSlots(steps, quiet)
                                                : ReplaceChangedSlots(steps, quiet));
    results.text = kComposeDone;
    return kDone;
  });
}

// Decomposes the input as quenbrel-cli decompose does: output N is the BMP file of record N
// (empty when the record was not accepted), numbers four per record read: slot, accepted, width,
// height. The slots then hold those pictures; nothing changes when the decompose fails.
EMSCRIPTEN_KEEPALIVE int qb_decompose() {
  return Run([] {
    std::array<Slot, kSlotCount> decomposed = slots;
    MemorySource source(input);
    ContainerReader reader;
    reader.Open(source);
    DecomposedPicture picture;
    Decompose(reader, picture, [&](const DecomposedSlot& read) {
      Slot& slot = decomposed[static_cast<std::size_t>(read.slot)];
      slot = Slot{.kind = read.accepted ? Slot::kFile : Slot::kEmpty,
                  .name = read.accepted ? DecomposedFilePath("", read.slot) : "",
                  .from_container = true};
      if (read.accepted) {
        MemorySink sink;
        picture.WriteTo(sink, PictureFile::kBmp);
        slot.bytes = sink.Take();
      }
      results.outputs.push_back(slot.bytes);
      results.numbers.insert(results.numbers.end(), {read.slot, read.accepted ? 1 : 0,
                                                     read.record.Width, read.record.Height});
    });
    reader.Close();
    if (Keepable(input)) {
      container = std::move(input);
    } else {
      container.clear();
      for (Slot& slot : decomposed) slot.from_container = false;
    }
    input = {};
    slots = std::move(decomposed);
    results.text = kDecomposeDone;
    return kDone;
  });
}

// What a drop of count files does (jobs/drops.h), the files' names in the input, each ended by a
// NUL byte (no file name holds one): the
// numbers are the action (0 refuse, 1 fill slots, 2 decompose), the first slot and the number of
// files taken. area is 0 for a slot's control (slot its slot), 1 the preview, 2 a command button.
EMSCRIPTEN_KEEPALIVE int qb_plan_drop(int count, int area, int slot, int busy) {
  return Run([&] {
    std::vector<std::string> names;
    std::string name;
    for (const std::uint8_t byte : input) {
      if (byte == 0) {
        names.push_back(std::move(name));
        name.clear();
      } else {
        name += static_cast<char>(byte);
      }
    }
    if (names.size() != static_cast<std::size_t>(count)) throw std::logic_error("qb_plan_drop");
    const DropPlan plan = PlanDrop(names, static_cast<DropArea>(area), slot, busy != 0);
    results.numbers = {static_cast<int>(plan.action), plan.first_slot,
                       static_cast<int>(plan.files.size())};
    return kDone;
  });
}

// Turns count canvas pixels at rgba into the colours the device shows (ShownRgb565 of their
// RGB565 value), alpha kept: the window's device view.
EMSCRIPTEN_KEEPALIVE void qb_device_view(std::uint8_t* rgba, int count) {
  // R, G, B, A bytes are the colours 0xAABBGGRR of this little-endian machine.
  static_assert(std::endian::native == std::endian::little);
  ShowAsOnDevice(reinterpret_cast<std::uint32_t*>(rgba), static_cast<std::size_t>(count));
}

}  // extern "C"
