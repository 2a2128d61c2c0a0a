// Whether a container is safe to flash: a verdict, OK or NOT OK with every reason, from what the
// program knows of the format, and the SHA-256 of the file and of each slot's pixel bytes.
//
// NOT OK when any of these fails:
// - the structure: the 84-byte preamble, four image records, each picture's pixel data complete,
//   nothing after record 4 (the faults of InspectContainer, in its words);
// - slot 1 holds a picture (a decompose takes one from its record);
// - every picture has one size, and that size is the expected one when one is given;
// - a decompose of the container followed by a compose of its pictures gives back the same pixel
//   bytes for every slot: each picture goes through the BMP file a decompose saves and the RGB565
//   a compose makes of it, in memory. Checked only where the structure holds.
// Fields in a form compose would not write (a header word or placeholder record other than
// compose's, a parity, a data size, a present flag, the size of a record without a picture) are
// warnings, named one by one, and leave the verdict OK.
//
// What no verdict can know: whether the device accepts pictures of that size, or of that content.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bytes/byte_stream.h"
#include "container/info.h"
#include "imaging/picture.h"

namespace quenbrel {

struct Verdict {
  ContainerInfo info;  // the records as info reports them; its path as given, if any
  std::optional<ContainerDigests> digests;  // always, but where a front end could not read it
  std::vector<std::string> reasons;         // why NOT OK, in the order of the checks; empty when OK
  std::vector<std::string> warnings;        // info's warnings that are no reasons
  bool round_trip_checked = false;          // false where the structure did not hold

  bool Ok() const { return reasons.empty(); }
};

// Whether a verdict takes the SHA-256 digests, which are the most of its work and no reason.
enum class Digests { kTaken, kLeftOut };

// The verdict on the container bytes; expect is the size every picture must have, if any. With
// Digests::kLeftOut the verdict has no digests and the same reasons.
Verdict VerifyContainer(std::span<const std::uint8_t> bytes,
                        const std::optional<imaging::PictureSize>& expect,
                        Digests digests = Digests::kTaken);
// The same for the bytes from source's read position to its end, which are read once and held in
// memory while they are checked. Throws IoError when source fails.
Verdict VerifyContainer(ByteSource& source, const std::optional<imaging::PictureSize>& expect);
}  // namespace quenbrel
