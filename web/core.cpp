// The page's way into the core: plain C functions over bytes in the module's memory, called by the
// script of web/page.html. The script only shows and hands over; every picture is read, taken
// through the options and written by the same code as the window's and quenbrel-cli's.
//
// The page's four slots live here, so that a compose sees exactly what was picked. A call that
// fails returns kFailed with the text of the window's error box in qb_text(); one that stops with
// one of the window's messages returns kMessage with that message; nothing else is changed by
// either. Results stay readable (qb_output, qb_number, qb_text) until the next call that makes
// results.
#include "web/core.h"

#if __has_include(<emscripten/emscripten.h>)
#include <emscripten/emscripten.h>
#else
#define EMSCRIPTEN_KEEPALIVE  // the native build, for the tests
#endif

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
#include "bytes/sha256.h"
#include "cli/info.h"
#include "container/container.h"
#include "container/info.h"
#include "imaging/decode.h"
#include "imaging/header_size.h"
#include "imaging/picture.h"
#include "imaging/slot_picture.h"
#include "jobs/compose.h"
#include "jobs/drops.h"
#include "jobs/jobs.h"
#include "jobs/replace.h"
#include "jobs/verify.h"
#include "web/zip.h"

namespace quenbrel::web {
namespace {

constexpr int kDone = kQbDone;
constexpr int kMessage = kQbMessage;
constexpr int kFailed = kQbFailed;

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

// Whether results hold the container of a qb_compose, and that container once
// qb_verify_composed has taken it.
bool results_composed = false;
std::vector<std::uint8_t> composed;

// Runs job, turning what it throws into kFailed and the text the window's error box shows.
template <typename Job>
int Run(Job job) {
  results = {};
  results_composed = false;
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

// The container quenbrel-cli compose writes for inputs and steps, in memory.
std::vector<std::uint8_t> ComposeInputs(const SlotInputs& inputs,
                                        const imaging::PictureSteps& steps, JobObserver& observer) {
  const ComposePictures pictures(inputs, steps, observer);
  MemorySink sink;
  sink.Reserve(static_cast<std::size_t>(pictures.ContainerSize()));
  ContainerWriter writer;
  writer.Create(sink);
  pictures.WriteTo(writer);
  writer.Close();
  return sink.Take();
}

// Compose of the slots as quenbrel-cli compose writes it from the same files and options.
std::vector<std::uint8_t> ComposeSlots(const imaging::PictureSteps& steps, JobObserver& observer) {
  SlotInputs inputs;
  for (std::size_t at = 0; at < kSlotCount; ++at) inputs[at] = InputOf(slots[at]);
  return ComposeInputs(inputs, steps, observer);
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
    Slot set;
    set.kind = static_cast<Slot::Kind>(kind);
    set.name = name;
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
    // The page warns of what verify refuses before anything is saved (qb_verify), not here.
    JobObserver quiet;
    results.outputs.push_back(container.empty() ? ComposeSlots(steps, quiet)
                                                : ReplaceChangedSlots(steps, quiet));
    results.text = kComposeDone;
    results_composed = true;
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
      slot = Slot();
      slot.kind = read.accepted ? Slot::kFile : Slot::kEmpty;
      slot.name = read.accepted ? DecomposedFilePath("", read.slot) : "";
      slot.from_container = true;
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
// NUL byte (no file name holds one): the numbers are the action (0 refuse, 1 fill slots,
// 2 decompose), the first slot, the number of files taken and why a refused drop is refused
// (DropPlan::Refusal). area is 0 for a slot's control (slot its slot), 1 the preview, 2 a
// command button or anywhere else.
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
                       static_cast<int>(plan.files.size()), static_cast<int>(plan.refusal)};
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

namespace quenbrel::web {
namespace {

// The largest picture the page takes: what it can hold, compose and verify within the module's
// 2 GiB with the browser's own copies beside (docs/web.md). quenbrel-cli takes up to
// kMaxPicturePixels.
constexpr std::int64_t kPagePixels = std::int64_t{8192} * 8192;

// The pictures of a decompose on their way into one ZIP download (qb_zip_add, qb_zip_finish).
StoredZip zip;

std::vector<std::uint8_t> TextBytes(const std::string& text) { return {text.begin(), text.end()}; }

int Verify(std::span<const std::uint8_t> bytes, const char* name, const char* expect,
           Digests digests = Digests::kTaken) {
  std::optional<imaging::PictureSize> size;
  if (*expect != '\0') size = imaging::ParseSize(expect);
  Verdict verdict = VerifyContainer(bytes, size, digests);
  verdict.info.path = name;
  results.text = cli::VerdictText(verdict);
  results.numbers = {verdict.Ok() ? 1 : 0};
  results.outputs.push_back(TextBytes(verdict.digests ? HexDigest(verdict.digests->file) : ""));
  for (const std::string& reason : verdict.reasons) results.outputs.push_back(TextBytes(reason));
  return kDone;
}

}  // namespace
}  // namespace quenbrel::web

extern "C" {

// The size the input, a picture file's first bytes, announces in its header: numbers width and
// height, none when the header does not say (or is not in the input). Fails, naming the size and
// the limit, for a picture beyond the core's limit or beyond what the page can compose, before
// anything of it is decoded.
EMSCRIPTEN_KEEPALIVE int qb_header_size() {
  return Run([] {
    const std::optional<imaging::PictureSize> size = imaging::HeaderSize(input);
    if (!size) return kDone;
    const std::int64_t pixels = std::int64_t{size->width} * size->height;
    const std::string claimed = "The picture is " + std::to_string(size->width) + " x " +
                                std::to_string(size->height) + " pixels, more than ";
    if (!PictureFits(size->width, size->height)) {
      throw Error(claimed + std::to_string(kMaxPicturePixels));
    }
    if (pixels > kPagePixels) {
      throw Error(claimed + "the " + std::to_string(kPagePixels) +
                  " (8192 x 8192) that the page can compose; quenbrel-cli composes up to " +
                  std::to_string(kMaxPicturePixels));
    }
    results.numbers = {size->width, size->height};
    return kDone;
  });
}

// 1 when the input is a container that the core reads without a fault (whatever its name), 0
// otherwise.
EMSCRIPTEN_KEEPALIVE int qb_is_container() {
  try {
    MemorySource source(input);
    const ContainerInfo info = InspectContainer(source);
    return info.faults.empty() ? 1 : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// The verdict of quenbrel-cli verify on the input, a container named name, with --expect
// expect when it is not empty: text is what verify prints, numbers {1} for OK and {0} for NOT
// OK, output 0 the file's SHA-256 in hex and the outputs after it the reasons (UTF-8).
EMSCRIPTEN_KEEPALIVE int qb_verify(const char* name, const char* expect) {
  return Run([&] { return Verify(input, name, expect); });
}

// qb_verify on the container of the last qb_compose, which the core holds from then on: no copy
// of it comes back in. Without digests (digests 0) it is the check before the container is
// saved, with the same reasons and output 0 empty; with them the verdict to show, after which
// the core lets the container go. Fails when there is no such container.
EMSCRIPTEN_KEEPALIVE int qb_verify_composed(const char* name, const char* expect, int digests) {
  if (results_composed) composed = std::move(results.outputs.at(0));
  return Run([&] {
    if (composed.empty()) throw std::logic_error("qb_verify_composed without a container");
    const int status =
        Verify(composed, name, expect, digests ? Digests::kTaken : Digests::kLeftOut);
    if (digests) composed = {};
    return status;
  });
}

// Runs the jobs of a compose once on four pictures of a device's screen, from the browser's decode
// and from BMP files, with verify and decompose between: the browser compiles the module's code
// only when it is first called, and in full only once it has run a while, and this way that
// happens while the page loads, not in the user's first job. Changes nothing the page has picked,
// composed or decomposed.
EMSCRIPTEN_KEEPALIVE int qb_warm() {
  return Run([] {
    imaging::Picture picture = imaging::Picture::Filled(800, 480, 0);
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        picture.At(x, y) = 0xFF000000u | static_cast<std::uint32_t>((x * 7) ^ (y * 13)) * 0x010305u;
      }
    }
    const auto compose = [](const SlotInput& slot) {
      SlotInputs inputs;
      inputs.fill(slot);
      JobObserver quiet;
      std::vector<std::uint8_t> bytes = ComposeInputs(inputs, imaging::PictureSteps{}, quiet);
      if (!VerifyContainer(bytes, std::nullopt).Ok()) throw std::logic_error("qb_warm: verify");
      return bytes;
    };
    const std::vector<std::uint8_t> warm = compose(SlotInput::OfPicture("warm", picture));
    MemorySource source(warm);
    ContainerReader reader;
    reader.Open(source);
    DecomposedPicture decomposed;
    std::vector<std::uint8_t> bmp;
    Decompose(reader, decomposed, [&](const DecomposedSlot& read) {
      if (read.slot != 0) return;
      MemorySink sink;
      decomposed.WriteTo(sink, PictureFile::kBmp);
      bmp = sink.Take();
    });
    reader.Close();
    if (compose(SlotInput::Bytes("warm.bmp", bmp)) != warm) throw std::logic_error("qb_warm");
    return kDone;
  });
}

// Adds the input to the ZIP download as a file named name, modified at the MS-DOS date and time.
EMSCRIPTEN_KEEPALIVE int qb_zip_add(const char* name, int dos_date, int dos_time) {
  return Run([&] {
    zip.Add(name, input, static_cast<std::uint16_t>(dos_date),
            static_cast<std::uint16_t>(dos_time));
    input = {};
    return kDone;
  });
}

// Output 0: the ZIP archive of the files added since the last one.
EMSCRIPTEN_KEEPALIVE int qb_zip_finish() {
  return Run([] {
    results.outputs.push_back(zip.Finish());
    return kDone;
  });
}

}  // extern "C"
