// What a container holds, field by field, read without writing anything: what `quenbrel-cli info`
// reports, and what keeps a replace from keeping a container's pictures.
//
// The image records are walked exactly as a decompose walks them (where the file ends, which
// records are accepted, where the next record starts, which short reads are errors), but the
// pixel data is stepped over, never decoded or allocated: the container may claim any size, and
// memory stays that of the reader's buffer. A file's pixel bytes are not even read; its offset is
// moved past them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bytes/byte_stream.h"
#include "bytes/sha256.h"
#include "container/container.h"

namespace quenbrel {

struct RecordInfo {
  int number = 0;           // 1..4, as the user counts slots
  std::int64_t offset = 0;  // where the record starts in the container
  int bytes = kRecordSize;  // bytes of the record there; fewer when the container ends in it
  ImageRecord record;       // meaningful only when bytes is kRecordSize
  bool accepted = false;    // image records only
  std::string reason;       // why an image record was not accepted
  std::int64_t pixel_bytes_expected = 0;   // accepted records: 2 x width x height, 0 if none
  std::int64_t pixel_bytes_available = 0;  // of those, how many the container holds

  bool Complete() const { return bytes == kRecordSize; }
  friend bool operator==(const RecordInfo&, const RecordInfo&) = default;
};

struct ContainerInfo {
  std::string path;  // the file's path as given; empty for a container read from a ByteSource
  std::int64_t size = 0;
  std::optional<std::int32_t> header_word;       // absent when shorter than 4 bytes
  std::vector<RecordInfo> placeholders;          // as many as the container reaches
  std::vector<RecordInfo> images;                // the records a decompose reads
  std::optional<std::int64_t> bytes_after_last;  // after the fourth image record and its pixels
  int pictures = 0;                   // accepted records: the BMP files a decompose writes
  std::string decompose_error;        // the error a decompose stops with, empty when none
  std::vector<std::string> warnings;  // fields that differ from what compose writes
  // Why the pictures cannot all be read in full, as the warnings or a record's reason say it:
  // the file ends inside the preamble or a record or before record 4, a record with a picture
  // is not accepted, is too large or has its pixel data cut short, or bytes follow record 4.
  // Empty when every record and its pixel bytes can be kept exactly.
  std::vector<std::string> faults;

  friend bool operator==(const ContainerInfo&, const ContainerInfo&) = default;
};

// Reads the container from source's read position to its end, which it leaves there; the caller
// owns source. Throws IoError only when source fails; bytes that are no valid container are
// described, not refused.
ContainerInfo InspectContainer(ByteSource& source);

// The SHA-256 of a container's bytes and of each slot's pixel bytes, for comparing two files at a
// glance and writing a result down.
struct ContainerDigests {
  Sha256Digest file{};
  // One for each record of ContainerInfo::images: the digest of the pixel bytes an accepted
  // record has in the container (as far as it holds them; the empty digest for none), nothing
  // for a record whose pixels a decompose does not take.
  std::vector<std::optional<Sha256Digest>> pixels;

  friend bool operator==(const ContainerDigests&, const ContainerDigests&) = default;
};

// Reads source from its read position to its end, which must be the bytes info was found in,
// and digests them. Throws IoError only when source fails.
ContainerDigests DigestContainer(ByteSource& source, const ContainerInfo& info);
}  // namespace quenbrel
