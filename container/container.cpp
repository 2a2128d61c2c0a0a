/*
 * Reads and writes the four-slot boot-image container over byte streams the caller owns. The
 * reader walks the preamble, the records and the pixel data in file order and counts its own
 * position, since where a record starts follows only from what came before it. The writer keeps a
 * Due state so that each record is followed by the pixel data a reader would take after it. Both
 * cut pixel data into runs with RowRuns, each run within one row and at most kRunPixels long,
 * through a colour buffer allocated once per object. CopyPixelData reaches into the reader's Impl
 * to move bytes straight across.
 */
#include "container/container.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "bytes/little_endian.h"
#include "bytes/pixel_memory.h"
#include "container/rgb565.h"

namespace quenbrel {
namespace {

// Pixels handed to a sink or asked of a source in one call, at most: bounds the colour buffer
// whatever width a record claims.
constexpr std::int32_t kRunPixels = 8192;

// The multiply is done unsigned so that overflow wraps modulo 2^32 instead of being undefined:
// 65536 x 65536 gives 0, and 46341 x 46341 = 2147488281 wraps to -2147479015.
std::int32_t WrappingProduct(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// Takes the five fields at offsets 0, 4, 8, 12 and 16; p must point at a whole kRecordSize bytes.
ImageRecord GetRecord(const std::uint8_t* p) {
  return {LoadI32le(p), LoadI32le(p + 4), LoadI32le(p + 8), LoadI32le(p + 12), LoadI32le(p + 16)};
}

void PutRecord(std::uint8_t* p, const ImageRecord& record) {
  StoreI32le(p, record.Parity);
  StoreI32le(p + 4, record.Width);
  StoreI32le(p + 8, record.Height);
  StoreI32le(p + 12, record.DataSize);
  StoreI32le(p + 16, record.Present);
}

// Walks pixels 0 .. count - 1 of a record in runs that stay within one row. Pixel n lies at
// column n % width, row n / width, both truncating: with a negative width (and so a negative
// height, for count to be positive) the columns still run 0 .. |width| - 1 and the rows run
// 0, -1, -2, ...
class RowRuns {
 public:
  // Precondition: count is positive, which makes width non-zero for the % and / below; both users
  // check count > 0 before making one.
  RowRuns(std::int32_t width, std::int32_t count) : width_(width), count_(count) {}

  bool Done() const { return n_ >= count_; }
  std::int32_t Pixels() const { return static_cast<std::int32_t>(n_); }
  std::int32_t X() const { return static_cast<std::int32_t>(n_ % width_); }
  std::int32_t Y() const { return static_cast<std::int32_t>(n_ / width_); }

  // The pixels of the next run: the rest of the row, at most limit.
  std::int32_t Next(std::int64_t limit) const {
    // C++ % and / truncate, so a negative width gives the same row_left as a positive one. With
    // width 100 or -100 and n 250, row_left = 100 - 50 = 50, X is 50, and Y is 2 or -2.
    const std::int64_t row_left = (width_ < 0 ? -width_ : width_) - n_ % width_;
    return static_cast<std::int32_t>(std::min({row_left, count_ - n_, limit}));
  }
  void Advance(std::int32_t pixels) { n_ += pixels; }

 private:
  std::int64_t width_;  // 64 bits: |INT32_MIN| must not overflow
  std::int64_t count_;
  std::int64_t n_ = 0;
};

}  // namespace

std::int32_t RecordDataSize(std::int32_t width, std::int32_t height) {
  return WrappingProduct(WrappingProduct(width, height), 2);
}

std::int32_t RecordPixelCount(const ImageRecord& record) {
  return WrappingProduct(record.Width, record.Height);
}

std::int64_t RecordPixelBytes(const ImageRecord& record) {
  return 2 * std::int64_t{std::max(RecordPixelCount(record), 0)};
}

bool RecordAccepted(const ImageRecord& record) {
  return record.Present != 0 && record.DataSize / 2 == RecordPixelCount(record);
}

// ---------------------------------------------------------------------------------------------
// ContainerReader

struct ContainerReader::Impl {
  ByteSource* source = nullptr;  // what is read; null when closed
  std::int64_t position = 0;
  // Allocated once, left uninitialised and reused for every run, so memory does not grow with the
  // width a record claims.
  std::unique_ptr<std::uint32_t[]> colours = MakeUninitialised<std::uint32_t>(kRunPixels);

  ByteSource& Source() const {
    if (source == nullptr) throw std::logic_error("ContainerReader: not open");
    return *source;
  }

  void Start(ByteSource& from) {
    source = &from;
    position = 0;
  }

  // All bytes taken through Impl pass through here or SkipUpTo, which keeps position, and so
  // Position(), in step with the source.
  void Skip(std::size_t count) {
    Source().Skip(count);
    position += static_cast<std::int64_t>(count);
  }

  // Up to size bytes (at most the file buffer), fewer only where the source ends.
  int ReadUpTo(std::uint8_t* data, int size) {
    const auto bytes = Source().Peek(static_cast<std::size_t>(size));
    // Peek may return more than asked for, hence the min, or fewer where the source ends.
    const std::size_t count = std::min(bytes.size(), static_cast<std::size_t>(size));
    std::memcpy(data, bytes.data(), count);
    Skip(count);
    return static_cast<int>(count);
  }

  // Steps over up to limit bytes, fewer only where the source ends; returns how many.
  std::int64_t SkipUpTo(std::int64_t limit) {
    const auto skipped =
        static_cast<std::int64_t>(Source().SkipUpTo(static_cast<std::uint64_t>(limit)));
    position += skipped;
    return skipped;
  }
};

ContainerReader::ContainerReader() : impl_(std::make_unique<Impl>()) {}

ContainerReader::~ContainerReader() = default;

void ContainerReader::Open(ByteSource& source) {
  // Only a Close, which nulls source, allows a second Open.
  if (impl_->source != nullptr) throw std::logic_error("ContainerReader: Open while open");
  impl_->Start(source);
}

void ContainerReader::SkipPreamble() {
  if (ReadPreamble().bytes < kPreambleSize) throw IoError(kReadBeyondEndOfFile);
}

Preamble ContainerReader::ReadPreamble() {
  const std::int64_t start = impl_->position;
  std::uint8_t bytes[kPreambleSize];
  Preamble preamble;
  // Record offsets count from the position at the call. With 50 bytes there, header_word is set,
  // parts at offsets 4 and 24 are complete, and the part at 44 holds 6 bytes with a zero record.
  preamble.bytes = impl_->ReadUpTo(bytes, kPreambleSize);
  if (preamble.bytes >= 4) preamble.header_word = LoadI32le(bytes);
  for (int at = 4; at < preamble.bytes; at += kRecordSize) {
    RecordPart& part = preamble.placeholders.emplace_back();
    part.offset = start + at;
    part.bytes = std::min(kRecordSize, preamble.bytes - at);
    if (part.Complete()) part.record = GetRecord(bytes + at);
  }
  return preamble;
}

bool ContainerReader::AtEnd() { return impl_->Source().AtEnd(); }

ImageRecord ContainerReader::ReadImageRecord() {
  const RecordPart part = ReadRecordPart();
  // Any shortfall from kRecordSize throws; the partial bytes have already been consumed.
  if (!part.Complete()) throw IoError(kReadBeyondEndOfFile);
  return part.record;
}

RecordPart ContainerReader::ReadRecordPart() {
  std::uint8_t bytes[kRecordSize];
  RecordPart part;
  part.offset = impl_->position;
  part.bytes = impl_->ReadUpTo(bytes, kRecordSize);
  if (part.Complete()) part.record = GetRecord(bytes);
  return part;
}

std::int32_t ContainerReader::ReadPixelData(const ImageRecord& record, PixelSink& sink) {
  ByteSource& source = impl_->Source();
  const std::int32_t count = RecordPixelCount(record);
  if (count <= 0) return 0;
  RowRuns runs(record.Width, count);
  std::uint32_t* colours = impl_->colours.get();
  while (!runs.Done()) {
    const auto bytes = source.Peek(2);
    if (bytes.empty()) break;  // the file ends before a pixel: the picture is just shorter
    if (bytes.size() == 1) throw IoError(kReadBeyondEndOfFile);  // half a pixel
    // The run is bounded by the whole pixels the peek exposed, kRunPixels and the rest of the row.
    // With 3 bytes left, one pixel goes out and the next Peek finds the single byte and throws.
    const std::int32_t pixels = runs.Next(std::min<std::int64_t>(bytes.size() / 2, kRunPixels));
    rgb565::DecodeFromBytes(bytes.data(), colours, static_cast<std::size_t>(pixels));
    // The bytes are consumed before sink.Put, so when the sink throws the reader's position is
    // already past the run.
    impl_->Skip(2 * static_cast<std::size_t>(pixels));
    sink.Put(runs.X(), runs.Y(), colours, pixels);
    runs.Advance(pixels);
  }
  // Fewer than count when the file ended between pixels.
  return runs.Pixels();
}

std::int64_t ContainerReader::ExpectedRemaining() const {
  return impl_->Source().ExpectedRemaining();
}

std::int64_t ContainerReader::Position() const { return impl_->position; }

std::int64_t ContainerReader::SkipPixelData(const ImageRecord& record) {
  // Steps over RecordPixelBytes whatever the record's Present or DataSize say, so it never goes
  // negative.
  return impl_->SkipUpTo(RecordPixelBytes(record));
}

std::int64_t ContainerReader::SkipToEnd() {
  return impl_->SkipUpTo(std::numeric_limits<std::int64_t>::max());
}

// Leaves the source where the reading stopped; the reader can be opened again.
void ContainerReader::Close() { impl_->source = nullptr; }

// ---------------------------------------------------------------------------------------------
// ContainerWriter

struct ContainerWriter::Impl {
  // What must follow the last record before the next one.
  enum class Due {
    kNothing,
    kPixels,  // WritePixelData, after a present record of WriteImageRecord
    kBytes,   // CopyPixelData, after an accepted record of WriteRecord
  };

  ByteSink* sink = nullptr;  // what is written; null when closed
  std::unique_ptr<std::uint32_t[]> colours = MakeUninitialised<std::uint32_t>(kRunPixels);
  bool preamble_written = false;
  // The slot the next record goes to, 0 to kSlotCount; it reaches kSlotCount only after the last
  // record.
  int next_position = 0;
  Due due = Due::kNothing;
  ImageRecord due_record;
  // Once set, every Require throws, so nothing more is written after a failed step and Complete
  // stays false until the next Create.
  bool failed = false;

  void Start(ByteSink& to) {
    sink = &to;
    preamble_written = false;
    next_position = 0;
    due = Due::kNothing;
    failed = false;
  }

  bool Complete() const {
    return preamble_written && next_position == kSlotCount && due == Due::kNothing && !failed;
  }

  void Require(bool condition, const char* what) const {
    // Also throws when not open, so each operation after Close or before Create is a logic_error.
    if (sink == nullptr || failed || !condition) {
      throw std::logic_error(std::string("ContainerWriter: ") + what);
    }
  }

  // Runs one writing step and hands its bytes to the file; any failure marks the container as
  // one that must not replace the target.
  template <typename Step>
  void Guarded(Step step) {
    try {
      step();
      // Flushing inside the try makes a write error that shows up only on flush count as this
      // step's failure.
      sink->Flush();
    } catch (...) {
      failed = true;
      throw;
    }
  }

  void PutNextRecord(const ImageRecord& record, Due then) {
    Require(preamble_written && due == Due::kNothing && next_position < kSlotCount,
            "image record out of order");
    Guarded([&] {
      std::uint8_t bytes[kRecordSize];
      PutRecord(bytes, record);
      sink->Write(bytes, sizeof bytes);
    });
    // These advance only when Guarded returned; after a throw the failed flag alone decides what
    // happens next.
    ++next_position;
    due = then;
    // Kept so that WritePixelData, WriteRgb565 and CopyPixelData can check that the data matches
    // its record.
    due_record = record;
  }
};

ContainerWriter::ContainerWriter() : impl_(std::make_unique<Impl>()) {}

ContainerWriter::~ContainerWriter() = default;

void ContainerWriter::Create(ByteSink& sink) {
  if (impl_->sink != nullptr) throw std::logic_error("ContainerWriter: Create while open");
  impl_->Start(sink);
}

void ContainerWriter::WritePreamble() {
  Preamble preamble;
  preamble.bytes = kPreambleSize;
  preamble.header_word = kHeaderWord;
  // The placeholders land at offsets 4, 24, 44 and 64 with parities 1, 2, 1, 2.
  for (int position = 0; position < kSlotCount; ++position) {
    preamble.placeholders.push_back(
        {4 + position * kRecordSize,
         kRecordSize,
         {RecordParity(position), kPlaceholderWidth, kPlaceholderHeight, 0, 0}});
  }
  WritePreamble(preamble);
}

void ContainerWriter::WritePreamble(const Preamble& preamble) {
  Impl& impl = *impl_;
  impl.Require(!impl.preamble_written, "WritePreamble out of order");
  // header_word is an optional: a preamble whose first 4 bytes were missing is refused.
  impl.Require(preamble.bytes == kPreambleSize && preamble.header_word &&
                   preamble.placeholders.size() == kSlotCount,
               "WritePreamble: the preamble is not complete");
  impl.Guarded([&] {
    std::uint8_t bytes[kPreambleSize];
    StoreI32le(bytes, *preamble.header_word);
    for (int position = 0; position < kSlotCount; ++position) {
      PutRecord(bytes + 4 + position * kRecordSize,
                preamble.placeholders[static_cast<std::size_t>(position)].record);
    }
    impl.sink->Write(bytes, sizeof bytes);
  });
  impl.preamble_written = true;
}

void ContainerWriter::WriteImageRecord(int position, std::int32_t width, std::int32_t height,
                                       std::int32_t present) {
  Impl& impl = *impl_;
  impl.Require(position == impl.next_position, "WriteImageRecord out of order");
  impl.Require(present == 0 || present == 1, "WriteImageRecord: present must be 0 or 1");
  // Only present 1 makes pixel data due; with present 0 the next record may follow at once.
  impl.PutNextRecord(
      {RecordParity(position), width, height, RecordDataSize(width, height), present},
      present == 1 ? Impl::Due::kPixels : Impl::Due::kNothing);
}

void ContainerWriter::WriteRecord(const ImageRecord& record) {
  // Pixel data is due only for an accepted record, matching when a reader takes pixel data, so the
  // copy parses as the source did.
  impl_->PutNextRecord(record, RecordAccepted(record) ? Impl::Due::kBytes : Impl::Due::kNothing);
}

void ContainerWriter::WritePixelData(std::int32_t width, std::int32_t height, PixelSource& source) {
  Impl& impl = *impl_;
  impl.Require(impl.due == Impl::Due::kPixels && width == impl.due_record.Width &&
                   height == impl.due_record.Height,
               "WritePixelData without its present record");
  impl.Guarded([&] {
    // With a count of 0 or less nothing is written, yet the due data is still cleared below, as a
    // reader takes nothing there either.
    const std::int32_t count = WrappingProduct(width, height);
    if (count > 0) {
      RowRuns runs(width, count);
      std::uint32_t* colours = impl.colours.get();
      while (!runs.Done()) {
        const std::int32_t pixels = runs.Next(kRunPixels);
        const auto bytes = 2 * static_cast<std::size_t>(pixels);
        // The source's own row is tried first to avoid a copy; only a null sends the writer to Get
        // and its buffer.
        const std::uint32_t* row = source.Row(runs.X(), runs.Y(), pixels);
        if (row == nullptr) {
          source.Get(runs.X(), runs.Y(), colours, pixels);
          row = colours;
        }
        // The encoder writes straight into sink space, which Advance then commits.
        rgb565::EncodeToBytes(row, impl.sink->WriteSpace(bytes), static_cast<std::size_t>(pixels));
        impl.sink->Advance(bytes);
        runs.Advance(pixels);
      }
    }
  });
  impl.due = Impl::Due::kNothing;
}

void ContainerWriter::WriteRgb565(std::int32_t width, std::int32_t height,
                                  const std::uint16_t* pixels) {
  Impl& impl = *impl_;
  impl.Require(impl.due == Impl::Due::kPixels && width == impl.due_record.Width &&
                   height == impl.due_record.Height,
               "WriteRgb565 without its present record");
  impl.Guarded([&] {
    const std::int32_t count = WrappingProduct(width, height);
    if (count <= 0) return;
    // On a little-endian machine the uint16 values already sit low byte first in memory and go out
    // in one write; otherwise each is stored byte by byte, kRunPixels at a time.
    if constexpr (std::endian::native == std::endian::little) {
      impl.sink->Write(pixels, 2 * static_cast<std::size_t>(count));
    } else {
      for (std::int32_t done = 0; done < count;) {
        const std::int32_t run = std::min(count - done, kRunPixels);
        std::uint8_t* bytes = impl.sink->WriteSpace(2 * static_cast<std::size_t>(run));
        for (std::int32_t i = 0; i < run; ++i) StoreU16le(bytes + 2 * i, pixels[done + i]);
        impl.sink->Advance(2 * static_cast<std::size_t>(run));
        done += run;
      }
    }
  });
  impl.due = Impl::Due::kNothing;
}

void ContainerWriter::CopyPixelData(ContainerReader& reader, const ImageRecord& record) {
  Impl& impl = *impl_;
  impl.Require(impl.due == Impl::Due::kBytes && record == impl.due_record,
               "CopyPixelData without its record");
  ContainerReader::Impl& in = *reader.impl_;
  impl.Guarded([&] {
    // Reads through the reader's Impl, so the reader's position moves with the copy; each chunk is
    // at most kFileBufferSize bytes.
    for (std::int64_t left = RecordPixelBytes(record); left > 0;) {
      const auto bytes =
          in.Source().Peek(static_cast<std::size_t>(std::min<std::int64_t>(left, kFileBufferSize)));
      // By then earlier chunks may already be in the sink; the throw sets failed, so the partial
      // container is never Complete.
      if (bytes.empty()) throw IoError(kReadBeyondEndOfFile);
      const auto count =
          static_cast<std::size_t>(std::min(static_cast<std::int64_t>(bytes.size()), left));
      impl.sink->Write(bytes.data(), count);
      in.Skip(count);
      left -= static_cast<std::int64_t>(count);
    }
  });
  impl.due = Impl::Due::kNothing;
}

bool ContainerWriter::Complete() const { return impl_->Complete(); }

// Keeps failed and the counters; Create resets them through Start.
void ContainerWriter::Close() { impl_->sink = nullptr; }

}  // namespace quenbrel
