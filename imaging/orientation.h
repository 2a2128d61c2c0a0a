// The Exif orientation of a JPEG (the tag 0x0112 of its first Exif APP1 segment, IFD0): how the
// stored picture is turned to be seen upright, as cameras and phones write it and browsers apply
// it. Read here from the bytes, without a library: one tag of one segment.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/picture.h"

namespace quenbrel::imaging {

// The orientation, 1 to 8, of the JPEG file bytes; 1 (as stored) when there is no Exif segment
// before the first scan, no orientation tag in it, or a value out of range.
int JpegOrientation(std::span<const std::uint8_t> bytes);

// Turns picture as orientation says: 2 mirrors it left to right, 3 turns it by 180 degrees, 4
// mirrors it top to bottom, 5 transposes it, 6 turns it 90 degrees clockwise, 7 transposes it
// the other way (across the other diagonal), 8 turns it 90 degrees counter-clockwise; any other
// value leaves it as it is.
void Orient(Picture& picture, int orientation);

}  // namespace quenbrel::imaging
