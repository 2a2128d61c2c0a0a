// The codec against the plainest code that moves the same bytes: RGB565 conversion of whole rows
// against memcpy of the bytes it produces, and a container written and read through the file
// against a plain buffered write and read of a file of the same size. After the usual table the
// comparisons are printed as ratios, with the heap the reader uses beyond the caller's picture.
//
// The files go to a fresh folder in the system's temporary folder ($TMPDIR, else /tmp), removed
// at the end. The writer syncs its file, so where that folder lives matters.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_folder.h"
#include "container/container.h"
#include "files/files.h"
#include "io/by_path.h"

// Heap accounting, to show that the reader's memory does not grow with the pictures.
namespace {
// These hold the bytes on the heap as malloc_usable_size counts them, allocator rounding included,
// and the highest value reached since the last reset. ReadContainer and HeapForHugeClaim set the
// peak back to the current level before they measure.
std::atomic<std::int64_t> g_heap_now{0};
std::atomic<std::int64_t> g_heap_peak{0};

void* CountedAlloc(std::size_t size) {
  // A zero-byte request still takes one byte, so each new returns its own non-null pointer. A
  // failure throws bad_alloc, as a replaced operator new must.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const auto now = g_heap_now += static_cast<std::int64_t>(malloc_usable_size(p));
  std::int64_t peak = g_heap_peak.load();
  // compare_exchange_weak reloads peak when it fails, so the loop ends once the store succeeds or
  // another thread has already raised the peak to at least now.
  while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void CountedFree(void* p) noexcept {
  if (p == nullptr) return;
  // Subtracts the same usable size that was added for this block, so the count returns to its
  // earlier level once everything allocated since then is freed.
  g_heap_now -= static_cast<std::int64_t>(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

// These replace the global operators for the whole program, so allocations by the benchmark
// library and the standard containers are counted too. The sized deletes ignore the size.
void* operator new(std::size_t size) { return CountedAlloc(size); }
void* operator new[](std::size_t size) { return CountedAlloc(size); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }

namespace quenbrel {
namespace {

// Set by main to the scratch folder before Register; every file benchmark builds its paths from
// it.
std::string g_folder;

std::vector<std::uint32_t> Colours(std::size_t count, std::uint32_t seed) {
  std::vector<std::uint32_t> colours(count);
  // Xorshift over a multiplied seed. The +1 makes seed 0 start at 1 instead of 0, a state xorshift
  // never leaves, and the mask keeps the low 24 bits of each state as a colour with a zero top
  // byte.
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& c : colours) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = x & 0x00FFFFFF;
  }
  return colours;
}

// --- RGB565 over whole rows -------------------------------------------------------------------

void EncodeRows(benchmark::State& state, std::int32_t width, std::int32_t height) {
  const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const auto colours = Colours(pixels, 1);
  std::vector<std::uint16_t> out(pixels);
  for (auto _ : state) {
    for (std::int32_t y = 0; y < height; ++y) {
      const auto row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
      EncodeRgb565(colours.data() + row, out.data() + row, static_cast<std::size_t>(width));
    }
    // DoNotOptimize and ClobberMemory make the written rows count as used, so the compiler cannot
    // drop the conversion.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Counts the 2 bytes written per pixel, the same bytes MemcpyRows copies with bytes_per_pixel 2.
  // Picture800x480 gives 384000 pixels, so 768000 bytes per iteration.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixels * 2));
}

void DecodeRows(benchmark::State& state, std::int32_t width, std::int32_t height) {
  const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<std::uint16_t> in(pixels);
  const auto seed = Colours(pixels, 2);
  for (std::size_t i = 0; i < pixels; ++i) in[i] = static_cast<std::uint16_t>(seed[i]);
  std::vector<std::uint32_t> out(pixels);
  for (auto _ : state) {
    for (std::int32_t y = 0; y < height; ++y) {
      const auto row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
      DecodeRgb565(in.data() + row, out.data() + row, static_cast<std::size_t>(width));
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // Counts the 4 bytes written per decoded pixel, matching MemcpyRows with bytes_per_pixel 4.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixels * 4));
}

// memcpy of the bytes a conversion writes, row by row, from a source of the same size.
void MemcpyRows(benchmark::State& state, std::int32_t width, std::int32_t height,
                std::size_t bytes_per_pixel) {
  const auto row_bytes = static_cast<std::size_t>(width) * bytes_per_pixel;
  const auto total = row_bytes * static_cast<std::size_t>(height);
  std::vector<std::uint8_t> in(total, 0x5A);
  std::vector<std::uint8_t> out(total);
  for (auto _ : state) {
    for (std::int32_t y = 0; y < height; ++y) {
      const auto row = static_cast<std::size_t>(y) * row_bytes;
      std::memcpy(out.data() + row, in.data() + row, row_bytes);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}

// --- Containers through the file -----------------------------------------------------------------

struct Picture {
  std::int32_t width;
  std::int32_t height;
  std::vector<std::uint32_t> colours;
};

std::vector<Picture> Pictures(int count, std::int32_t width, std::int32_t height) {
  std::vector<Picture> pictures;
  for (int i = 0; i < count; ++i) {
    pictures.push_back({width, height,
                        Colours(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                                static_cast<std::uint32_t>(i + 3))});
  }
  return pictures;
}

// A fixed part of 4 + 8 × kRecordSize bytes whatever the count, plus 2 bytes per pixel; 4x800x480
// adds 4 × 384000 × 2 = 3072000. BenchPlainWrite and BenchPlainRead size their files by the same
// sum.
std::size_t ContainerBytes(const std::vector<Picture>& pictures) {
  std::size_t bytes = 4 + 8 * kRecordSize;
  for (const auto& p : pictures) bytes += p.colours.size() * 2;
  return bytes;
}

class PictureSource : public PixelSource {
 public:
  // Holds a reference, so the picture must outlive the source, as it does inside WriteContainer's
  // loop.
  explicit PictureSource(const Picture& picture) : picture_(picture) {}
  void Get(std::int32_t x, std::int32_t y, std::uint32_t* colours, std::int32_t count) override {
    // Copies count colours of row y from column x, where the row starts at y × width in the flat
    // vector.
    std::memcpy(colours, picture_.colours.data() + static_cast<std::size_t>(y) * picture_.width + x,
                static_cast<std::size_t>(count) * sizeof(std::uint32_t));
  }

 private:
  const Picture& picture_;
};

class PictureSink : public PixelSink {
 public:
  explicit PictureSink(Picture& picture) : picture_(picture) {}
  void Put(std::int32_t x, std::int32_t y, const std::uint32_t* colours,
           std::int32_t count) override {
    // Writes into the vector at y × width + x. ReadContainer checks the record's size against the
    // picture first, so these offsets stay inside it.
    std::memcpy(picture_.colours.data() + static_cast<std::size_t>(y) * picture_.width + x, colours,
                static_cast<std::size_t>(count) * sizeof(std::uint32_t));
  }

 private:
  Picture& picture_;
};

// The write order is Create, WritePreamble, then each slot's record followed by its pixels, then
// Close. Slots past the pictures are recorded as 0 × 0 with present 0 and no pixel data, so
// 1x8192x8192 writes one picture and three empty records.
void WriteContainer(const std::string& path, const std::vector<Picture>& pictures) {
  ContainerFileWriter writer;
  writer.Create(path);
  writer.WritePreamble();
  for (int slot = 0; slot < kSlotCount; ++slot) {
    const bool present = static_cast<std::size_t>(slot) < pictures.size();
    const Picture* picture = present ? &pictures[static_cast<std::size_t>(slot)] : nullptr;
    const std::int32_t w = present ? picture->width : 0;
    const std::int32_t h = present ? picture->height : 0;
    writer.WriteImageRecord(slot, w, h, present ? 1 : 0);
    if (present) {
      PictureSource source(*picture);
      writer.WritePixelData(w, h, source);
    }
  }
  writer.Close();
}

// Reads into pictures of the right sizes, as a decompose would into its bitmap; gives the heap
// the reader itself took at its peak.
std::int64_t ReadContainer(const std::string& path, std::vector<Picture>& pictures) {
  const std::int64_t before = g_heap_now.load();
  // Resetting the peak to the current level makes the result the reader's own highest use. The
  // pictures were allocated beforehand, so their storage counts in before and not in the result.
  g_heap_peak = before;
  ContainerFileReader reader;
  reader.Open(path);
  reader.SkipPreamble();
  // Stops after kSlotCount records or at the end of the file, whichever comes first. Records that
  // RecordAccepted rejects get no pixel read.
  for (int slot = 0; slot < kSlotCount && !reader.AtEnd(); ++slot) {
    const ImageRecord record = reader.ReadImageRecord();
    if (!RecordAccepted(record)) continue;
    Picture& picture = pictures.at(static_cast<std::size_t>(slot));
    if (picture.width != record.Width || picture.height != record.Height) {
      throw std::runtime_error("unexpected record");
    }
    PictureSink sink(picture);
    reader.ReadPixelData(record, sink);
  }
  reader.Close();
  return g_heap_peak.load() - before;
}

int OpenOrDie(const std::string& path, int flags) {
  // O_CLOEXEC keeps the descriptor out of child processes. The 0666 mode applies only when O_CREAT
  // makes the file, reduced by the umask.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  return fd;
}

// The same number of bytes, held in memory as the caller's pictures are, written with write(2)
// 64 KiB at a time; with sync, made durable and put in place the way the writer does it (fsync,
// close, rename).
void PlainWrite(const std::string& path, const std::vector<std::uint8_t>& bytes, bool sync) {
  // With sync, the bytes go to path.tmp, which replaces path only after fsync, so the timed work
  // matches the writer's. Without sync, path itself is overwritten.
  const std::string temp = sync ? path + ".tmp" : path;
  const int fd = OpenOrDie(temp, O_WRONLY | O_CREAT | O_TRUNC);
  for (std::size_t done = 0; done < bytes.size();) {
    const std::size_t n = std::min(bytes.size() - done, kFileBufferSize);
    if (::write(fd, bytes.data() + done, n) != static_cast<ssize_t>(n)) {
      throw std::runtime_error("write");
    }
    done += n;
  }
  if (sync && ::fsync(fd) != 0) throw std::runtime_error("fsync");
  ::close(fd);
  if (sync && ::rename(temp.c_str(), path.c_str()) != 0) throw std::runtime_error("rename");
}

// Reads the file 64 KiB at a time into memory that the caller keeps, as the reader's caller keeps
// its pictures.
std::size_t PlainRead(const std::string& path, std::vector<std::uint8_t>& bytes) {
  const int fd = OpenOrDie(path, O_RDONLY);
  std::size_t total = 0;
  for (;;) {
    // Once total reaches bytes.size(), n is 0, read returns 0 and the loop ends. A file longer
    // than the buffer is therefore read only up to the buffer's size.
    const std::size_t n = std::min(bytes.size() - total, kFileBufferSize);
    const ssize_t got = ::read(fd, bytes.data() + total, n);
    if (got < 0) throw std::runtime_error("read");
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return total;
}

// read_back false: without the read-back from the disk at Commit, to see what it costs.
void BenchWriteContainer(benchmark::State& state, int count, std::int32_t w, std::int32_t h,
                         bool read_back) {
  const auto pictures = Pictures(count, w, h);
  const std::string path = g_folder + "/written.dll";
  // Read-back is switched for this benchmark only and set back to true afterwards, so benchmarks
  // that run later have it on.
  SetReadBackForTesting(read_back);
  for (auto _ : state) WriteContainer(path, pictures);
  SetReadBackForTesting(true);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ContainerBytes(pictures)));
}

void BenchPlainWrite(benchmark::State& state, int count, std::int32_t w, std::int32_t h,
                     bool sync) {
  // The same size ContainerBytes gives for the shape; 1x8192x8192 comes to 134217728 pixel bytes
  // plus the fixed part.
  const std::vector<std::uint8_t> bytes(
      4 + 8 * kRecordSize + static_cast<std::size_t>(count) * 2 * w * h, 0x5A);
  const std::string path = g_folder + "/plain.bin";
  for (auto _ : state) PlainWrite(path, bytes, sync);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// Keyed by benchmark name and printed after the run; a later run of the same name replaces the
// earlier value.
std::map<std::string, std::int64_t> g_reader_heap;

void BenchReadContainer(benchmark::State& state, std::string name, int count, std::int32_t w,
                        std::int32_t h) {
  const std::string path = g_folder + "/read.dll";
  // The pictures both feed the file and receive the reads, so they already have the sizes
  // ReadContainer checks, and their memory is outside its count.
  std::vector<Picture> pictures = Pictures(count, w, h);
  WriteContainer(path, pictures);
  std::int64_t heap = 0;
  // The largest reader heap over all iterations is reported, both as a counter in the table and in
  // g_reader_heap.
  for (auto _ : state) heap = std::max(heap, ReadContainer(path, pictures));
  state.counters["reader_heap_bytes"] = static_cast<double>(heap);
  g_reader_heap[name] = heap;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ContainerBytes(pictures)));
}

void BenchPlainRead(benchmark::State& state, int count, std::int32_t w, std::int32_t h) {
  std::vector<std::uint8_t> bytes(4 + 8 * kRecordSize + static_cast<std::size_t>(count) * 2 * w * h,
                                  0x5A);
  const std::string path = g_folder + "/plain-read.bin";
  // Written once and unsynced. bytes is then reused as the read buffer, already as large as the
  // file.
  PlainWrite(path, bytes, false);
  for (auto _ : state) benchmark::DoNotOptimize(PlainRead(path, bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// A record that claims the largest picture the format allows, over a handful of bytes.
std::int64_t HeapForHugeClaim() {
  const std::string path = g_folder + "/claims.dll";
  {
    OutputFile file;
    file.Create(path);
    std::uint8_t bytes[kPreambleSize + kRecordSize + 8] = {};
    const std::int32_t record[5] = {1, 1073741823, 1, 2147483646, 1};
    std::memcpy(bytes + kPreambleSize, record, sizeof record);  // little-endian host
    file.Write(bytes, sizeof bytes);
    file.Commit();
  }
  struct Discard : PixelSink {
    void Put(std::int32_t, std::int32_t, const std::uint32_t*, std::int32_t) override {}
  } sink;
  const std::int64_t before = g_heap_now.load();
  g_heap_peak = before;
  ContainerFileReader reader;
  reader.Open(path);
  reader.SkipPreamble();
  const ImageRecord record = reader.ReadImageRecord();
  reader.ReadPixelData(record, sink);
  reader.Close();
  return g_heap_peak.load() - before;
}

// --- Ratios ----------------------------------------------------------------------------------

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Prints the normal table first, then files each run's per-iteration times. Aggregate rows are
  // skipped, as are runs with no iterations, which would divide by zero.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      const auto iterations = static_cast<double>(run.iterations);
      // "Write/4x800x480/iterations:4/real_time" is filed as "Write/4x800x480".
      std::string name = run.benchmark_name();
      // The name is cut at its second slash. With only one slash, find returns npos and substr
      // keeps the whole name.
      const auto first = name.find('/');
      if (first != std::string::npos) name = name.substr(0, name.find('/', first + 1));
      // The fastest repetition: on a shared machine the others mostly measure the neighbours.
      Keep(seconds_, name, run.real_accumulated_time / iterations);
      Keep(cpu_seconds_, name, run.cpu_accumulated_time / iterations);
    }
  }

  // Prints time(subject) / time(baseline) by the clock on the wall, with the target it is held
  // against.
  void Ratio(const std::string& subject, const std::string& baseline, const char* what) const {
    const auto s = seconds_.find(subject);
    const auto b = seconds_.find(baseline);
    if (s == seconds_.end() || b == seconds_.end()) return;
    std::printf("  %-44s %6.2f  (%s)\n", subject.c_str(), s->second / b->second, what);
  }
  // Prints the subject's speed relative to the baseline's, by processor time: the machine is
  // shared, and in memory nothing waits for anything else.
  void Speed(const std::string& subject, const std::string& baseline) const {
    const auto s = cpu_seconds_.find(subject);
    const auto b = cpu_seconds_.find(baseline);
    if (s == cpu_seconds_.end() || b == cpu_seconds_.end()) return;
    std::printf("  %-44s %6.2f  (speed relative to %s; target >= 0.5)\n", subject.c_str(),
                b->second / s->second, baseline.c_str());
  }

 private:
  // The first time for a name is stored; each later one replaces it only if it is smaller.
  static void Keep(std::map<std::string, double>& times, const std::string& name, double time) {
    const auto [it, inserted] = times.emplace(name, time);
    if (!inserted) it->second = std::min(it->second, time);
  }

  std::map<std::string, double> seconds_;
  std::map<std::string, double> cpu_seconds_;
};

struct Shape {
  const char* name;
  int count;
  std::int32_t width;
  std::int32_t height;
};

constexpr Shape kRowShapes[] = {
    {"Row800", 1, 800, 1}, {"Row8192", 1, 8192, 1}, {"Picture800x480", 1, 800, 480}};
constexpr Shape kFileShapes[] = {{"4x800x480", 4, 800, 480}, {"1x8192x8192", 1, 8192, 8192}};

// The extra arguments to RegisterBenchmark are passed to the function after State. The names must
// match the ones main builds for Ratio and Speed.
void Register() {
  for (const auto& s : kRowShapes) {
    const std::string n = s.name;
    benchmark::RegisterBenchmark(("Encode/" + n).c_str(), EncodeRows, s.width, s.height);
    benchmark::RegisterBenchmark(("MemcpyEncodeOutput/" + n).c_str(), MemcpyRows, s.width, s.height,
                                 std::size_t{2});
    benchmark::RegisterBenchmark(("Decode/" + n).c_str(), DecodeRows, s.width, s.height);
    benchmark::RegisterBenchmark(("MemcpyDecodeOutput/" + n).c_str(), MemcpyRows, s.width, s.height,
                                 std::size_t{4});
  }
  for (const auto& s : kFileShapes) {
    const std::string n = s.name;
    // Only 1x8192x8192 is wider than 1000; its runs are fixed at 4 iterations, each moving
    // 134217728 pixel bytes per picture.
    const bool big = s.width > 1000;
    auto unit = [big](benchmark::internal::Benchmark* b) {
      // Real time is used because the file benchmarks wait on the disk, which processor time
      // leaves out. These options add "/real_time" and "/iterations:4" to the reported names,
      // which ReportRuns cuts off.
      b->Unit(benchmark::kMillisecond)->UseRealTime();
      if (big) b->Iterations(4);
    };
    unit(benchmark::RegisterBenchmark(("WriteContainer/" + n).c_str(), BenchWriteContainer, s.count,
                                      s.width, s.height, true));
    unit(benchmark::RegisterBenchmark(("WriteContainerNoReadBack/" + n).c_str(),
                                      BenchWriteContainer, s.count, s.width, s.height, false));
    unit(benchmark::RegisterBenchmark(("PlainWriteSynced/" + n).c_str(), BenchPlainWrite, s.count,
                                      s.width, s.height, true));
    unit(benchmark::RegisterBenchmark(("PlainWrite/" + n).c_str(), BenchPlainWrite, s.count,
                                      s.width, s.height, false));
    // Its own name is passed in as well, as the key under which its heap is filed.
    unit(benchmark::RegisterBenchmark(("ReadContainer/" + n).c_str(), BenchReadContainer,
                                      "ReadContainer/" + n, s.count, s.width, s.height));
    unit(benchmark::RegisterBenchmark(("PlainRead/" + n).c_str(), BenchPlainRead, s.count, s.width,
                                      s.height));
  }
}

}  // namespace
}  // namespace quenbrel

int main(int argc, char** argv) {
  using namespace quenbrel;
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows. Anything left over is reported and ends the program
  // with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  // The folder lives until main returns, so HeapForHugeClaim still has it after the benchmarks,
  // and it is removed after everything else.
  const BenchFolder folder;
  g_folder = folder.Path();

  Register();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nRatios:\n");
  for (const auto& s : kRowShapes) {
    const std::string n = s.name;
    reporter.Speed("Encode/" + n, "MemcpyEncodeOutput/" + n);
    reporter.Speed("Decode/" + n, "MemcpyDecodeOutput/" + n);
  }
  for (const auto& s : kFileShapes) {
    const std::string n = s.name;
    reporter.Ratio("WriteContainer/" + n, "PlainWriteSynced/" + n,
                   "time / plain write + fsync + rename; target <= 1.5");
    reporter.Ratio("WriteContainer/" + n, "PlainWrite/" + n,
                   "time / plain write without fsync, for reference");
    reporter.Ratio("WriteContainer/" + n, "WriteContainerNoReadBack/" + n,
                   "time / the same without the read-back; goal <= 1.2");
    reporter.Ratio("ReadContainer/" + n, "PlainRead/" + n, "time / plain read; target <= 1.5");
  }
  std::printf("\nReader heap beyond the caller's pictures:\n");
  for (const auto& [name, bytes] : g_reader_heap) {
    std::printf("  %-44s %8lld bytes\n", name.c_str(), static_cast<long long>(bytes));
  }
  // HeapForHugeClaim runs here, after all benchmarks and outside any timed loop.
  std::printf("  %-44s %8lld bytes\n", "record claiming 1073741823 pixels",
              static_cast<long long>(HeapForHugeClaim()));

  benchmark::Shutdown();
  return 0;
}
