// Replacing slots of a container and keeping the others byte for byte.
#pragma once

#include <array>
#include <string>

#include "container/container.h"
#include "container/info.h"
#include "imaging/picture.h"

namespace quenbrel {

// What a replace does with one slot.
struct SlotChange {
  enum Kind {
    kKeep,       // its record and pixel bytes stay as they are
    kPicture,    // it gets picture
    kNoPicture,  // a record without a picture, of the size of the picture before it
  };
  Kind kind = kKeep;
  imaging::Picture picture;
};
using SlotChanges = std::array<SlotChange, kSlotCount>;

// Writes into writer (created by the caller, who closes it) the container that reader (just
// opened) holds, with changes made: the preamble and every slot kept exactly as the container
// holds them, new records as compose writes them. A slot without a picture gets the size of the
// nearest slot before it with one, kept or new (0 x 0 when there is none), as compose gives it; so
// does a kept slot without a picture whose record is as compose wrote it (that size before the
// change), so that a container compose wrote becomes byte for byte what compose of the resulting
// pictures writes. A record without a picture in any other form stays. info is what
// InspectContainer found in the same bytes, with no faults; they must still be what info says,
// else "<info.path> changed while it was read" is thrown.
void ReplaceSlots(ContainerReader& reader, const ContainerInfo& info, const SlotChanges& changes,
                  ContainerWriter& writer);

}  // namespace quenbrel
