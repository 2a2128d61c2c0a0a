#include "imaging/process.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "container/container.h"

namespace quenbrel::imaging {
namespace {

constexpr int kWeightBits = 14;
constexpr std::int32_t kWeightOne = 1 << kWeightBits;
// Rows after the first pass keep this many bits below the 8 of a channel.
constexpr int kMidBits = 8;

constexpr std::uint32_t Channel(std::uint32_t colour, int channel) {
  return colour >> (8 * channel) & 0xFFu;
}

// The source pixels behind each pixel along one axis and their weights, which sum to
// kWeightOne. Pixel i takes source pixels first[i] .. first[i] + count[i] - 1 with weights
// weights[i * stride ..].
struct Taps {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<std::int32_t> weights;
  int stride = 0;
};

// Maps size pixels onto the source span [start, start + span) of an axis of source_size pixels.
Taps MakeTaps(int source_size, double start, double span, int size) {
  const double scale = span / size;
  const bool shrinks = scale > 1.0;
  Taps taps;
  taps.stride = shrinks ? static_cast<int>(std::ceil(scale)) + 1 : 2;
  taps.first.resize(static_cast<std::size_t>(size));
  taps.count.resize(static_cast<std::size_t>(size));
  taps.weights.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(taps.stride), 0);
  std::vector<double> exact(static_cast<std::size_t>(taps.stride));

  for (int i = 0; i < size; ++i) {
    int first = 0;
    int count = 0;
    if (shrinks) {
      // Source pixel j covers [j, j + 1); this pixel covers [a, b).
      const double a = start + i * scale;
      const double b = std::min(a + scale, start + span);
      first = std::clamp(static_cast<int>(std::floor(a)), 0, source_size - 1);
      const int last = std::clamp(static_cast<int>(std::ceil(b)) - 1, first, source_size - 1);
      count = std::min(last - first + 1, taps.stride);
      for (int k = 0; k < count; ++k) {
        const double overlap = std::min(b, first + k + 1.0) - std::max(a, first + k + 0.0);
        exact[static_cast<std::size_t>(k)] = std::max(overlap, 0.0) / (b - a);
      }
    } else {
      // The centre of this pixel, in the coordinates where source pixel j is centred on j.
      const double centre = start + (i + 0.5) * scale - 0.5;
      const double floor = std::floor(centre);
      const double fraction = centre - floor;
      const int left = static_cast<int>(floor);
      first = std::clamp(left, 0, source_size - 1);
      const int right = std::clamp(left + 1, 0, source_size - 1);
      if (right == first || fraction == 0.0) {
        count = 1;
        exact[0] = 1.0;
      } else {
        count = 2;
        exact[0] = 1.0 - fraction;
        exact[1] = fraction;
      }
    }
    // Rounded weights, the rounding's remainder given to the largest so they sum to one.
    std::int32_t* weights = &taps.weights[static_cast<std::size_t>(i) * taps.stride];
    std::int32_t sum = 0;
    int largest = 0;
    for (int k = 0; k < count; ++k) {
      weights[k] =
          static_cast<std::int32_t>(std::lround(exact[static_cast<std::size_t>(k)] * kWeightOne));
      sum += weights[k];
      if (weights[k] > weights[largest]) largest = k;
    }
    weights[largest] += kWeightOne - sum;
    taps.first[static_cast<std::size_t>(i)] = first;
    taps.count[static_cast<std::size_t>(i)] = count;
  }
  return taps;
}

// Scales the window [x0, x0 + window_width) x [y0, y0 + window_height) of source to width x
// height.
Picture ScaleWindow(const Picture& source, double x0, double y0, double window_width,
                    double window_height, int width, int height) {
  const Taps columns = MakeTaps(source.width, x0, window_width, width);
  const Taps rows = MakeTaps(source.height, y0, window_height, height);
  const std::size_t mid_width = static_cast<std::size_t>(width) * 3;

  // First pass: a source row to width pixels of three channels with kMidBits more bits.
  const auto scale_row = [&](int y, std::uint16_t* out) {
    const std::uint32_t* in = source.Row(y);
    for (int x = 0; x < width; ++x) {
      const int first = columns.first[static_cast<std::size_t>(x)];
      const int count = columns.count[static_cast<std::size_t>(x)];
      const std::int32_t* weights = &columns.weights[static_cast<std::size_t>(x) * columns.stride];
      std::int32_t sum[3] = {0, 0, 0};
      for (int k = 0; k < count; ++k) {
        const std::uint32_t colour = in[first + k];
        for (int c = 0; c < 3; ++c) {
          sum[c] += weights[k] * static_cast<std::int32_t>(Channel(colour, c));
        }
      }
      for (int c = 0; c < 3; ++c) {
        constexpr int kShift = kWeightBits - kMidBits;
        *out++ = static_cast<std::uint16_t>((sum[c] + (1 << (kShift - 1))) >> kShift);
      }
    }
  };
  // The rows of the first pass that the second still needs, source row r in slot r % stride:
  // each new row's taps start at or after the previous row's, so an overwritten row is never
  // needed again, and memory stays a few rows whatever the sizes.
  const auto slots = static_cast<std::size_t>(rows.stride);
  std::vector<std::uint16_t> mid(slots * mid_width);
  const auto mid_row = [&](int y) { return &mid[static_cast<std::size_t>(y) % slots * mid_width]; };
  int next_row = 0;  // the first source row not yet through the first pass

  // Second pass: columns. The sums stay below 2^31: 255 << kMidBits times kWeightOne.
  Picture result = Picture::Filled(width, height, kOpaque);
  std::vector<std::int32_t> sum(mid_width);
  for (int y = 0; y < height; ++y) {
    std::fill(sum.begin(), sum.end(), 0);
    const int first = rows.first[static_cast<std::size_t>(y)];
    const int count = rows.count[static_cast<std::size_t>(y)];
    for (next_row = std::max(next_row, first); next_row < first + count; ++next_row) {
      scale_row(next_row, mid_row(next_row));
    }
    const std::int32_t* weights = &rows.weights[static_cast<std::size_t>(y) * rows.stride];
    for (int k = 0; k < count; ++k) {
      const std::uint16_t* in = mid_row(first + k);
      const std::int32_t weight = weights[k];
      for (std::size_t i = 0; i < mid_width; ++i) sum[i] += weight * in[i];
    }
    std::uint32_t* out = result.Row(y);
    constexpr int kShift = kWeightBits + kMidBits;
    for (int x = 0; x < width; ++x) {
      std::uint32_t colour = kOpaque;
      for (int c = 0; c < 3; ++c) {
        const auto value = static_cast<std::uint32_t>(
            (sum[static_cast<std::size_t>(x) * 3 + c] + (1 << (kShift - 1))) >> kShift);
        colour |= value << (8 * c);
      }
      out[x] = colour;
    }
  }
  return result;
}

void CheckSize(int width, int height) {
  if (width < 1 || height < 1) throw std::invalid_argument("picture size below 1 x 1");
}

// One channel of the dithering: its bits in RGB565 and where they sit.
struct Level {
  int channel;  // 0 red, 1 green, 2 blue
  int bits;
  int shift;  // of the channel's bits in the 565 value
};
constexpr Level kLevels[3] = {{0, 5, 11}, {1, 6, 5}, {2, 5, 0}};

// Errors are kept in 16ths of a channel value; what a pixel receives is summed in 16ths of that,
// the weights being 16ths.
constexpr int kErrorBits = 4;

}  // namespace

void Composite(Picture& picture, std::uint32_t background) {
  for (auto& pixel : picture.pixels) {
    const std::uint32_t alpha = pixel >> 24;
    if (alpha == 0xFF) continue;
    std::uint32_t colour = kOpaque;
    for (int c = 0; c < 3; ++c) {
      const std::uint32_t blend =
          Channel(pixel, c) * alpha + Channel(background, c) * (255 - alpha);
      colour |= (blend + 127) / 255 << (8 * c);
    }
    pixel = colour;
  }
}

Picture Scale(const Picture& source, int width, int height) {
  CheckSize(width, height);
  if (source.Empty()) return Picture::Filled(width, height, kOpaque);
  return ScaleWindow(source, 0, 0, source.width, source.height, width, height);
}

PictureSize FitSize(int source_width, int source_height, int width, int height) {
  const std::int64_t sw = source_width;
  const std::int64_t sh = source_height;
  // Rounded to nearest, half up: (2 n + d) / (2 d).
  if (sw * height >= sh * width) {
    const auto h = static_cast<int>((2 * sh * width + sw) / (2 * sw));
    return {width, std::max(h, 1)};
  }
  const auto w = static_cast<int>((2 * sw * height + sh) / (2 * sh));
  return {std::max(w, 1), height};
}

Picture Fit(const Picture& source, int width, int height, std::uint32_t background) {
  CheckSize(width, height);
  Picture result = Picture::Filled(width, height, kOpaque | (background & 0xFFFFFFu));
  if (source.Empty()) return result;
  const PictureSize size = FitSize(source.width, source.height, width, height);
  const Picture scaled = Scale(source, size.width, size.height);
  const int left = (width - size.width) / 2;
  const int top = (height - size.height) / 2;
  for (int y = 0; y < size.height; ++y) {
    std::copy_n(scaled.Row(y), size.width, result.Row(top + y) + left);
  }
  return result;
}

Picture Fill(const Picture& source, int width, int height, std::uint32_t background) {
  CheckSize(width, height);
  if (source.Empty()) return Picture::Filled(width, height, kOpaque | (background & 0xFFFFFFu));
  const double sw = source.width;
  const double sh = source.height;
  if (std::int64_t{source.width} * height >= std::int64_t{source.height} * width) {
    const double window = sh * width / height;  // wider than the box: cut left and right
    return ScaleWindow(source, (sw - window) / 2, 0, window, sh, width, height);
  }
  const double window = sw * height / width;
  return ScaleWindow(source, 0, (sh - window) / 2, sw, window, width, height);
}

void Dither(Picture& picture) {
  if (picture.Empty()) return;
  const int width = picture.width;
  // The error each pixel of the current and the next row has received, three channels a pixel,
  // one spare pixel at either end so that the spreading needs no edge tests.
  const std::size_t row_size = (static_cast<std::size_t>(width) + 2) * 3;
  std::vector<std::int32_t> current(row_size, 0);
  std::vector<std::int32_t> next(row_size, 0);

  for (int y = 0; y < picture.height; ++y) {
    const bool forward = y % 2 == 0;
    const int step = forward ? 1 : -1;
    for (int i = 0; i < width; ++i) {
      const int x = forward ? i : width - 1 - i;
      std::uint32_t& pixel = picture.At(x, y);
      const std::size_t at = (static_cast<std::size_t>(x) + 1) * 3;

      int wanted[3];
      std::uint32_t rgb565 = 0;
      for (const Level& level : kLevels) {
        const int c = level.channel;
        const int unit = 1 << (8 - level.bits + kErrorBits);  // one 565 step
        const int top = ((1 << level.bits) - 1) * unit;
        const int received = (current[at + static_cast<std::size_t>(c)] + 8) >> 4;
        wanted[c] =
            std::clamp(static_cast<int>(Channel(pixel, c)) * (1 << kErrorBits) + received, 0, top);
        const int q = (wanted[c] + unit / 2) / unit;
        rgb565 |= static_cast<std::uint32_t>(q) << level.shift;
      }
      const std::uint32_t shown = DecodeRgb565(static_cast<std::uint16_t>(rgb565));
      pixel = (pixel & 0xFF000000u) | shown;

      // Ahead in this row, and behind, below and ahead in the next.
      std::int32_t* here = current.data() + at;
      std::int32_t* below = next.data() + at;
      const std::ptrdiff_t ahead = 3 * step;
      for (int c = 0; c < 3; ++c) {
        const int error = wanted[c] - static_cast<int>(Channel(shown, c)) * (1 << kErrorBits);
        here[ahead + c] += 7 * error;
        below[-ahead + c] += 3 * error;
        below[c] += 5 * error;
        below[ahead + c] += error;
      }
    }
    current.swap(next);
    std::fill(next.begin(), next.end(), 0);
  }
}

}  // namespace quenbrel::imaging
