// What a container holds, field by field, read without writing anything.
//
// The image records are walked exactly as a decompose walks them (where the file ends, which
// records are accepted, where the next record starts, which short reads are errors), but the
// pixel data is stepped over, never read or allocated: the file may claim any size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "container/container.h"

namespace quenbrel::cli {

struct RecordInfo {
  int number = 0;           // 1..4, as the user counts slots
  std::int64_t offset = 0;  // where the record starts in the file
  int bytes = kRecordSize;  // bytes of the record in the file; fewer when the file ends in it
  ImageRecord record;       // meaningful only when bytes is kRecordSize
  bool accepted = false;    // image records only
  std::string reason;       // why an image record was not accepted
  std::int64_t pixel_bytes_expected = 0;   // accepted records: 2 x width x height, 0 if none
  std::int64_t pixel_bytes_available = 0;  // of those, how many the file holds

  bool Complete() const { return bytes == kRecordSize; }
};

struct ContainerInfo {
  std::string path;
  std::int64_t size = 0;
  std::optional<std::int32_t> header_word;       // absent when the file is shorter than 4 bytes
  std::vector<RecordInfo> placeholders;          // as many as the file reaches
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
};

// Reads the container at path. Throws IoError when the file cannot be opened or read; a file
// that is no valid container is described, not refused.
ContainerInfo InspectContainer(const std::string& path);

// The report as lines of text, and as one JSON object (indented, ending in a newline).
std::string InfoText(const ContainerInfo& info);
std::string InfoJson(const ContainerInfo& info);

// text as a JSON string literal, quotes included. Each byte that does not belong to a well-formed
// UTF-8 sequence (a stray or missing continuation byte, an overlong form, a surrogate, a code
// point beyond U+10FFFF) becomes one U+FFFD; control characters are escaped.
std::string JsonString(const std::string& text);

}  // namespace quenbrel::cli
