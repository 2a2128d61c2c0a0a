// What is done to a picture between decoding and the container, in this order:
//   Composite  over the background colour, so that every pixel is opaque;
//   Fit / Fill to the device's screen size;
//   Dither     to colours the container stores exactly, spreading the rounding error.
// Each step leaves the steps it skips to the container writer: without Dither, it truncates
// every colour to RGB565 as it always has.
//
// Colours are the 0xAABBGGRR of imaging/picture.h; a background is a colour 0x00BBGGRR whose
// alpha byte is not looked at. Fit, Fill and Scale take the picture as opaque (their results
// have alpha 255), so a picture with transparency is composited first.
//
// Scaling works on the sRGB values as stored, not on linear light, and is separable (rows, then
// columns). Along an axis that shrinks, each new pixel is the area-weighted mean of the source
// pixels it covers (a box filter: every source pixel weighs in, in proportion to its overlap);
// along an axis that grows, each new pixel is the bilinear blend of the two source pixels
// nearest its centre, with the edges repeated. An axis that keeps its size is copied. Weights are
// fixed point (1/16384), the result rounded half up, so results are the same on every machine.
#pragma once

#include <cstdint>

#include "imaging/picture.h"

namespace quenbrel::imaging {

// Blends every pixel over background by its alpha: c x a / 255 + background x (255 - a) / 255
// per channel, rounded to nearest; alpha becomes 255. Opaque pixels keep their colour exactly.
void Composite(Picture& picture, std::uint32_t background);

// The picture scaled to width x height (both at least 1), whatever its aspect; an empty picture
// gives black.
Picture Scale(const Picture& source, int width, int height);

// The size the picture takes inside width x height when scaled to fit, keeping its aspect: one
// side fills the box, the other is rounded to nearest (half up), at least 1.
PictureSize FitSize(int source_width, int source_height, int width, int height);

// Scaled to fit inside width x height keeping the aspect ratio, on a width x height picture of
// the background colour, centred (the odd pixel of a margin goes right and below). 1920 x 1080
// into 800 x 480 gives an 800 x 450 picture with 15 rows of background above it and 15 below.
// An empty picture gives the background alone.
Picture Fit(const Picture& source, int width, int height, std::uint32_t background);

// Scaled to cover width x height keeping the aspect ratio, the middle cut out: the cut is made
// on the source, to the fraction of a pixel, and only that part is scaled. An empty picture
// gives the background alone.
Picture Fill(const Picture& source, int width, int height, std::uint32_t background);

// Floyd-Steinberg error diffusion to RGB565, rows alternately left to right and right to left,
// the error of each pixel spread 7/16 ahead, and 3/16, 5/16 and 1/16 to the row below. Each pixel
// becomes the RGB565 colour nearest to its own value plus the error it received, and the error
// passed on is measured against that colour as the device shows it (DecodeRgb565), so the area
// means of the device's picture follow the original. The result holds only such decoded
// colours: EncodeRgb565 of a result pixel is the 565 value chosen, and the container stores it
// exactly. Channels above the top level (248 for red and blue, 252 for green) are taken as the
// top level, where the device has nothing brighter to balance them with.
//
// A picture of one colour stays flat wherever it can: a colour the device shows exactly comes out
// unchanged in every pixel, a channel at or above the top level as the top level in every pixel;
// any other channel comes out as the two levels around it, never further. Alpha is kept.
// Deterministic: the same picture always gives the same result.
void Dither(Picture& picture);

}  // namespace quenbrel::imaging
