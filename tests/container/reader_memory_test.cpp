// The container reader's memory, and an inspection's, stays the same whatever sizes a record
// claims. This program replaces the global operator new to see every allocation the reader
// makes, so it runs on its own, apart from the other tests.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "container/container.h"
#include "container/info.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"
#include "io/by_path.h"

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

// Each block carries its size in front, so that unsized deletes can account for it.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* Allocate(std::size_t size) {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  const std::size_t live = g_live += size;
  std::size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(block) + kHeader;
}

void Release(void* data) noexcept {
  if (data == nullptr) return;
  void* block = static_cast<char*>(data) - kHeader;
  g_live -= *static_cast<std::size_t*>(block);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* data) noexcept { Release(data); }
void operator delete[](void* data) noexcept { Release(data); }
void operator delete(void* data, std::size_t) noexcept { Release(data); }
void operator delete[](void* data, std::size_t) noexcept { Release(data); }

namespace quenbrel {
namespace {

class CountingSink final : public PixelSink {
 public:
  void Put(std::int32_t, std::int32_t, const std::uint32_t*, std::int32_t count) override {
    pixels += count;
  }
  std::int64_t pixels = 0;
};

struct MemoryCase {
  const char* name;
  std::int32_t width, height, data_size;
  int pixels_in_file;
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

class ReaderMemory : public ::testing::TestWithParam<MemoryCase> {};

// Reading claims of up to 2^30 - 1 pixels from a file that holds a few of them costs no more
// memory than reading a small picture: the file buffer and a run of pixels.
TEST_P(ReaderMemory, StaysWithinABufferWhateverTheRecordClaims) {
  const MemoryCase& c = GetParam();
  test::TempDir dir;
  std::string pixels;
  for (int i = 0; i < c.pixels_in_file; ++i) pixels += "\x34\x12";
  const std::string path = dir.File("c.dll");
  test::WriteBytes(
      path,
      test::Bytes().Preamble().Record(1, c.width, c.height, c.data_size, 1).Raw(pixels).str());
  ASSERT_TRUE(RecordAccepted({1, c.width, c.height, c.data_size, 1}));

  const std::size_t before = g_live;
  g_peak = before;
  CountingSink sink;
  std::int32_t read = 0;
  {
    ContainerFileReader reader;
    reader.Open(path);
    reader.SkipPreamble();
    ASSERT_FALSE(reader.AtEnd());
    read = reader.ReadPixelData(reader.ReadImageRecord(), sink);
    EXPECT_TRUE(reader.AtEnd());
    reader.Close();
  }
  EXPECT_EQ(read, c.pixels_in_file);
  EXPECT_EQ(sink.pixels, c.pixels_in_file);
  EXPECT_LT(g_peak - before, std::size_t{1} << 20);
  EXPECT_EQ(g_live, before);
}

// Inspecting the same files costs as little: the reader's buffer and the report's few strings.
TEST_P(ReaderMemory, InspectingStaysWithinABufferWhateverTheRecordClaims) {
  const MemoryCase& c = GetParam();
  test::TempDir dir;
  const std::string path = dir.File("c.dll");
  test::WriteBytes(path, test::Bytes()
                             .Preamble()
                             .Record(1, c.width, c.height, c.data_size, 1)
                             .Zeros(2 * static_cast<std::size_t>(c.pixels_in_file))
                             .str());

  const std::size_t before = g_live;
  g_peak = before;
  {
    const ContainerInfo info = InspectContainer(path);
    EXPECT_EQ(info.images.size(), 1u);
  }
  EXPECT_LT(g_peak - before, std::size_t{1} << 20);
  EXPECT_EQ(g_live, before);
}

const MemoryCase kMemoryCases[] = {
    {"Small", 3, 2, 12, 6},
    {"LargestAcceptedWithTwoPixels", 32767, 32769, 2147483646, 2},
    {"OneWideRowWithTwoPixels", 1 << 29, 1, 1 << 30, 2},
    {"BothNegativeWithTwoPixels", -32767, -32769, 2147483646, 2},
    {"ManyPixelsPresent", 1 << 20, 4, 1 << 23, 300000},
};

INSTANTIATE_TEST_SUITE_P(Claims, ReaderMemory, ::testing::ValuesIn(kMemoryCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace quenbrel
