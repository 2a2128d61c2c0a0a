#include "cli/info.h"

#include <cstdio>
#include <sstream>

#include "files/picture_limit.h"
#include "files/errors.h"

namespace quenbrel::cli {
namespace {

RecordInfo Describe(int number, const RecordPart& part) {
  RecordInfo info;
  info.number = number;
  info.offset = part.offset;
  info.bytes = part.bytes;
  info.record = part.record;
  return info;
}

std::string Num(std::int64_t value) { return std::to_string(value); }

void ComparePlaceholder(const RecordInfo& p, std::vector<std::string>& warnings) {
  const std::string name = "placeholder record " + Num(p.number) + ": ";
  const ImageRecord& r = p.record;
  const std::int32_t parity = RecordParity(p.number - 1);
  if (r.Parity != parity) {
    warnings.push_back(name + "parity " + Num(r.Parity) + ", compose writes " + Num(parity));
  }
  if (r.Width != kPlaceholderWidth) {
    warnings.push_back(name + "width " + Num(r.Width) + ", compose writes " +
                       Num(kPlaceholderWidth));
  }
  if (r.Height != kPlaceholderHeight) {
    warnings.push_back(name + "height " + Num(r.Height) + ", compose writes " +
                       Num(kPlaceholderHeight));
  }
  if (r.DataSize != 0) {
    warnings.push_back(name + "data size " + Num(r.DataSize) + ", compose writes 0");
  }
  if (r.Present != 0) {
    warnings.push_back(name + "present flag " + Num(r.Present) + ", compose writes 0");
  }
}

// previous: the last earlier record with a picture, whose size compose gives a slot without one.
void CompareImage(const RecordInfo& image, const std::optional<ImageRecord>& previous,
                  std::vector<std::string>& warnings, std::vector<std::string>& faults) {
  const std::string name = "image record " + Num(image.number) + ": ";
  const ImageRecord& r = image.record;
  const std::int32_t parity = RecordParity(image.number - 1);
  if (r.Parity != parity) {
    warnings.push_back(name + "parity " + Num(r.Parity) + ", compose writes " + Num(parity));
  }
  if (r.Width < 0 || r.Height < 0) {
    warnings.push_back(name + "size " + Num(r.Width) + " x " + Num(r.Height) +
                       ", compose never writes a negative size");
  }
  const std::int32_t data_size = RecordDataSize(r.Width, r.Height);
  if (r.DataSize != data_size) {
    warnings.push_back(name + "data size " + Num(r.DataSize) + ", compose writes " +
                       Num(data_size) + " for " + Num(r.Width) + " x " + Num(r.Height));
  }
  if (r.Present != 0 && r.Present != 1) {
    warnings.push_back(name + "present flag " + Num(r.Present) + ", compose writes 1 or 0");
  }
  if (r.Present == 0) {
    if (!previous) {
      warnings.push_back(name + "no picture, compose always writes slot " + Num(image.number) +
                         " with one");
    } else if (r.Width != previous->Width || r.Height != previous->Height) {
      warnings.push_back(name + "no picture with size " + Num(r.Width) + " x " + Num(r.Height) +
                         ", compose gives it the size of the picture before it, " +
                         Num(previous->Width) + " x " + Num(previous->Height));
    }
  }
  if (image.pixel_bytes_available < image.pixel_bytes_expected) {
    warnings.push_back(name + "pixel data cut short, " + Num(image.pixel_bytes_available) + " of " +
                       Num(image.pixel_bytes_expected) + " bytes");
    faults.push_back(warnings.back());
  }
}

std::string NotAcceptedReason(const ImageRecord& r) {
  if (r.Present == 0) return "present flag is 0";
  return "data size " + Num(r.DataSize) + " / 2 is " + Num(r.DataSize / 2) +
         ", not width x height " + Num(RecordPixelCount(r));
}

// Reads the image records the way a decompose does; stops where a decompose stops.
void WalkImages(ContainerReader& reader, ContainerInfo& info) {
  std::optional<ImageRecord> previous;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (reader.AtEnd()) {
      info.warnings.push_back("the file holds " + Num(slot) + " image records, compose writes 4");
      info.faults.push_back(info.warnings.back());
      return;
    }
    RecordInfo& image = info.images.emplace_back(Describe(slot + 1, reader.ReadRecordPart()));
    const std::string name = "image record " + Num(image.number) + ": ";
    if (!image.Complete()) {
      image.reason = "record cut short, " + Num(image.bytes) + " of " + Num(kRecordSize) + " bytes";
      info.decompose_error = IoErrorMessage(kReadBeyondEndOfFile);
      info.faults.push_back(name + image.reason);
      return;
    }
    const ImageRecord& r = image.record;
    image.accepted = RecordAccepted(r);
    if (!image.accepted) image.reason = NotAcceptedReason(r);
    // A picture whose pixels a reader does not take: they would be read as the next record.
    if (!image.accepted && r.Present != 0) info.faults.push_back(name + image.reason);

    // A decompose sizes the working bitmap to every record it reads, accepted or not.
    if (!PictureFits(r.Width, r.Height)) {
      info.decompose_error = kOutOfResources;
      info.warnings.push_back(name + Num(r.Width) + " x " + Num(r.Height) +
                              " is too large for the working bitmap");
      info.faults.push_back(info.warnings.back());
      return;
    }

    if (image.accepted) {
      image.pixel_bytes_expected = RecordPixelBytes(r);
      image.pixel_bytes_available = reader.SkipPixelData(r);
    }
    CompareImage(image, previous, info.warnings, info.faults);
    if (r.Present != 0) previous = r;
    // An odd tail ends in half a pixel: the reader fails there and nothing is saved for the slot.
    if (image.pixel_bytes_available % 2 != 0) {
      info.decompose_error = IoErrorMessage(kReadBeyondEndOfFile);
      return;
    }
    if (image.accepted) ++info.pictures;
  }
  info.bytes_after_last = reader.SkipToEnd();
  if (*info.bytes_after_last > 0) {
    info.warnings.push_back(Num(*info.bytes_after_last) +
                            " bytes after the four image records, compose writes none");
    info.faults.push_back(info.warnings.back());
  }
}

// The length of the well-formed UTF-8 sequence that starts at text[at], or 0 when there is none.
std::size_t Utf8SequenceAt(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  char32_t code = 0;
  char32_t least = 0;  // anything below is an overlong form
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
    least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(at + i) & 0x3Fu);
  }
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  return code < least || surrogate || code > 0x10FFFF ? 0 : length;
}

std::string Fields(const ImageRecord& r) {
  return "parity " + Num(r.Parity) + ", width " + Num(r.Width) + ", height " + Num(r.Height) +
         ", data size " + Num(r.DataSize) + ", present " + Num(r.Present);
}

std::string CutText(const RecordInfo& r) {
  return "cut short, " + Num(r.bytes) + " of " + Num(kRecordSize) + " bytes";
}

std::string JsonFields(const RecordInfo& r) {
  std::string out = "\"offset\": " + Num(r.offset) +
                    ", \"complete\": " + (r.Complete() ? "true" : "false") +
                    ", \"bytes\": " + Num(r.bytes);
  if (r.Complete()) {
    out += ", \"parity\": " + Num(r.record.Parity) + ", \"width\": " + Num(r.record.Width) +
           ", \"height\": " + Num(r.record.Height) + ", \"dataSize\": " + Num(r.record.DataSize) +
           ", \"present\": " + Num(r.record.Present);
  }
  return out;
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    if (static_cast<unsigned char>(c) >= 0x80) {
      const std::size_t length = Utf8SequenceAt(text, at);
      // A broken sequence costs one replacement per byte, its lead byte now, the rest in turn.
      out += length == 0 ? "\xEF\xBF\xBD" : text.substr(at, length);
      at += length == 0 ? 1 : length;
      continue;
    }
    ++at;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

ContainerInfo InspectContainer(const std::string& path) {
  ContainerReader reader;
  reader.Open(path);
  ContainerInfo info;
  info.path = path;

  const Preamble preamble = reader.ReadPreamble();
  info.header_word = preamble.header_word;
  if (info.header_word && *info.header_word != kHeaderWord) {
    info.warnings.push_back("header word " + Num(*info.header_word) + ", compose writes " +
                            Num(kHeaderWord));
  }
  for (const RecordPart& part : preamble.placeholders) {
    info.placeholders.push_back(Describe(static_cast<int>(info.placeholders.size()) + 1, part));
    if (part.Complete()) ComparePlaceholder(info.placeholders.back(), info.warnings);
  }
  if (preamble.bytes < kPreambleSize) {
    info.decompose_error = IoErrorMessage(kReadBeyondEndOfFile);
    info.warnings.push_back("the file ends inside the preamble, at " + Num(preamble.bytes) +
                            " of " + Num(kPreambleSize) + " bytes");
    info.faults.push_back(info.warnings.back());
  } else {
    WalkImages(reader, info);
  }
  // Where a decompose stops, the rest of the file still counts towards its size.
  reader.SkipToEnd();
  info.size = reader.Position();
  reader.Close();
  return info;
}

std::string InfoText(const ContainerInfo& info) {
  std::ostringstream out;
  out << info.path << ": " << info.size << " bytes\n";
  out << "header word: " << (info.header_word ? Num(*info.header_word) : "(missing)") << "\n";
  out << "placeholder records:" << (info.placeholders.empty() ? " none\n" : "\n");
  for (const RecordInfo& p : info.placeholders) {
    out << "  " << p.number << " at " << p.offset << ": "
        << (p.Complete() ? Fields(p.record) : CutText(p)) << "\n";
  }
  out << "image records:" << (info.images.empty() ? " none\n" : "\n");
  for (const RecordInfo& image : info.images) {
    out << "  " << image.number << " at " << image.offset << ": ";
    if (!image.Complete()) {
      out << CutText(image) << "\n";
      continue;
    }
    out << Fields(image.record) << "\n    ";
    if (image.accepted) {
      out << "accepted, pixel bytes " << image.pixel_bytes_available << " of "
          << image.pixel_bytes_expected << "\n";
    } else {
      out << "not accepted: " << image.reason << "\n";
    }
  }
  out << "bytes after the four image records: "
      << (info.bytes_after_last ? Num(*info.bytes_after_last) : "(not reached)") << "\n";
  out << "decompose: " << info.pictures << (info.pictures == 1 ? " picture" : " pictures")
      << " from " << info.images.size() << " image records";
  if (!info.decompose_error.empty()) out << ", then fails: " << info.decompose_error;
  out << "\n";
  out << "warnings:" << (info.warnings.empty() ? " none\n" : "\n");
  for (const std::string& warning : info.warnings) out << "  " << warning << "\n";
  return out.str();
}

std::string InfoJson(const ContainerInfo& info) {
  std::ostringstream out;
  out << "{\n";
  out << "  \"file\": " << JsonString(info.path) << ",\n";
  out << "  \"size\": " << info.size << ",\n";
  out << "  \"headerWord\": " << (info.header_word ? Num(*info.header_word) : "null") << ",\n";
  out << "  \"placeholderRecords\": [";
  for (std::size_t i = 0; i < info.placeholders.size(); ++i) {
    const RecordInfo& p = info.placeholders[i];
    out << (i ? ",\n" : "\n") << "    {\"number\": " << p.number << ", " << JsonFields(p) << "}";
  }
  out << (info.placeholders.empty() ? "],\n" : "\n  ],\n");
  out << "  \"imageRecords\": [";
  for (std::size_t i = 0; i < info.images.size(); ++i) {
    const RecordInfo& image = info.images[i];
    out << (i ? ",\n" : "\n") << "    {\"slot\": " << image.number << ", " << JsonFields(image);
    if (image.Complete()) {
      out << ", \"accepted\": " << (image.accepted ? "true" : "false");
    }
    if (!image.reason.empty()) out << ", \"reason\": " << JsonString(image.reason);
    if (image.accepted) {
      out << ", \"pixelBytesExpected\": " << image.pixel_bytes_expected
          << ", \"pixelBytesAvailable\": " << image.pixel_bytes_available;
    }
    out << "}";
  }
  out << (info.images.empty() ? "],\n" : "\n  ],\n");
  out << "  \"bytesAfterImageRecords\": "
      << (info.bytes_after_last ? Num(*info.bytes_after_last) : "null") << ",\n";
  out << "  \"decompose\": {\"records\": " << info.images.size()
      << ", \"pictures\": " << info.pictures << ", \"error\": "
      << (info.decompose_error.empty() ? "null" : JsonString(info.decompose_error)) << "},\n";
  out << "  \"warnings\": [";
  for (std::size_t i = 0; i < info.warnings.size(); ++i) {
    out << (i ? ",\n" : "\n") << "    " << JsonString(info.warnings[i]);
  }
  out << (info.warnings.empty() ? "]\n" : "\n  ]\n");
  out << "}\n";
  return out.str();
}

}  // namespace quenbrel::cli
