// The steps a picture of another format takes into a container, at the sizes users bring: a
// 1920 x 1080 PNG decoded from its file, fitted to an 800 x 480 screen and dithered to RGB565,
// and an 800 x 480 picture written as a PNG file, as a decompose to PNG writes it.
//
// The files go to a fresh folder in the system's temporary folder ($TMPDIR, else /tmp), removed
// at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_folder.h"
#include "imaging/decode.h"
#include "io/by_path.h"
#include "imaging/png_write.h"
#include "imaging/process.h"

namespace quenbrel::imaging {
namespace {

std::string g_folder;

// A photograph's worth of detail: smooth gradients under a little noise, so that the PNG
// compresses as a real picture does rather than as a flat one.
Picture Photo(int width, int height) {
  Picture picture = Picture::Filled(width, height, kOpaque);
  std::uint32_t noise = 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      const auto n = static_cast<int>(noise % 9) - 4;
      const auto channel = [n](int v) {
        return static_cast<std::uint32_t>(std::clamp(v + n, 0, 255));
      };
      picture.At(x, y) = channel(x * 255 / width) | channel(y * 255 / height) << 8 |
                         channel((x + y) * 255 / (width + height)) << 16 | kOpaque;
    }
  }
  return picture;
}

const Picture& Source() {
  static const Picture source = Photo(1920, 1080);
  return source;
}

void BM_DecodePng1920x1080(benchmark::State& state) {
  const std::string path = g_folder + "/photo.png";
  WritePng(path, Source());
  for (auto _ : state) {
    LoadedPicture loaded = ReadPicture(path);
    benchmark::DoNotOptimize(loaded.picture.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(BM_DecodePng1920x1080)->Unit(benchmark::kMillisecond);

void BM_Fit1920x1080To800x480(benchmark::State& state) {
  for (auto _ : state) {
    Picture fitted = Fit(Source(), 800, 480, 0);
    benchmark::DoNotOptimize(fitted.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(BM_Fit1920x1080To800x480)->Unit(benchmark::kMillisecond);

void BM_Dither800x480(benchmark::State& state) {
  const Picture fitted = Fit(Source(), 800, 480, 0);
  for (auto _ : state) {
    state.PauseTiming();
    Picture picture = fitted;
    state.ResumeTiming();
    Dither(picture);
    benchmark::DoNotOptimize(picture.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * 800 * 480);
}
BENCHMARK(BM_Dither800x480)->Unit(benchmark::kMillisecond);

void BM_WritePng800x480(benchmark::State& state) {
  const Picture fitted = Fit(Source(), 800, 480, 0);
  const std::string path = g_folder + "/1.png";
  for (auto _ : state) WritePng(path, fitted);
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
  state.SetItemsProcessed(state.iterations() * 800 * 480);
}
BENCHMARK(BM_WritePng800x480)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quenbrel::imaging

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const quenbrel::BenchFolder folder;
  quenbrel::imaging::g_folder = folder.Path();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
