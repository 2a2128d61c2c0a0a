/*
 * Turns a container's inspection results into report text, either as plain lines or as JSON.
 * InfoText and InfoJson render one container: its size, header word, placeholder and image
 * records, the decompose outcome and the warnings. VerdictText and VerdictJson render verify's
 * result for one container, with its reasons, digests and warnings. Every string that goes into
 * JSON passes through JsonString, which relies on Utf8SequenceAt to tell which bytes may be copied
 * as they are. A record that is cut short shows only its byte count, and fields that need a
 * complete record are left out.
 */
#include "cli/info.h"

#include <cstdio>
#include <sstream>

namespace quenbrel::cli {
namespace {

std::string Num(std::int64_t value) { return std::to_string(value); }

// The length of the well-formed UTF-8 sequence that starts at text[at], or 0 when there is none.
std::size_t Utf8SequenceAt(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  char32_t code = 0;
  char32_t least = 0;  // anything below is an overlong form
  // C0 and C1 are rejected as leads because they could only begin overlong two-byte forms, and F5
  // to FF are rejected because they would begin values past U+10FFFF.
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
  // Callers pass at < text.size(), so the subtraction cannot wrap, and a sequence that runs past
  // the end of the text counts as broken.
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // For the bytes E2 82 AC, code goes 0x2, then 0x82, then 0x20AC, which is at least 0x800, so
    // the length is 3.
    code = code << 6 | (byte(at + i) & 0x3Fu);
  }
  // Surrogate halves are not scalar values, and F4 90 80 80 decodes to 0x110000, so both give 0.
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  return code < least || surrogate || code > 0x10FFFF ? 0 : length;
}

// Used only for complete records, whose fields hold read values.
std::string Fields(const ImageRecord& r) {
  return "parity " + Num(r.Parity) + ", width " + Num(r.Width) + ", height " + Num(r.Height) +
         ", data size " + Num(r.DataSize) + ", present " + Num(r.Present);
}

std::string CutText(const RecordInfo& r) {
  return "cut short, " + Num(r.bytes) + " of " + Num(kRecordSize) + " bytes";
}

// Offset, completeness and byte count are always present, while the decoded fields are added only
// for a complete record.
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
    // For "\xC3(", C3 is not followed by a continuation byte, so one U+FFFD is written and the
    // following '(' is handled as plain ASCII.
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

namespace {

std::string JsonStrings(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + JsonString(texts[i]);
  return out + "]";
}

// A slot with no pixel digest appears as null, which keeps the slots array one entry per slot.
std::string DigestJson(const ContainerDigests& digests) {
  std::string out = "{\"file\": \"" + HexDigest(digests.file) + "\", \"slots\": [";
  for (std::size_t i = 0; i < digests.pixels.size(); ++i) {
    const auto& pixels = digests.pixels[i];
    if (i > 0) out += ", ";
    out += pixels ? JsonString(HexDigest(*pixels)) : "null";
  }
  return out + "]}";
}

}  // namespace

// Each complete image record gets a second, indented line saying whether it was accepted; a record
// cut short gets only its byte count.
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
  // With no count, the scan never got past the image records, and the report says "(not reached)".
  out << "bytes after the four image records: "
      << (info.bytes_after_last ? Num(*info.bytes_after_last) : "(not reached)") << "\n";
  // The noun agrees with the count, so 1 gives "1 picture" and 0 gives "0 pictures".
  out << "decompose: " << info.pictures << (info.pictures == 1 ? " picture" : " pictures")
      << " from " << info.images.size() << " image records";
  if (!info.decompose_error.empty()) out << ", then fails: " << info.decompose_error;
  out << "\n";
  out << "warnings:" << (info.warnings.empty() ? " none\n" : "\n");
  for (const std::string& warning : info.warnings) out << "  " << warning << "\n";
  return out.str();
}

// Slots are numbered from 1 in the text, and indent prefixes every line so that verify can nest
// the digests under its verdict.
std::string DigestText(const ContainerDigests& digests, const std::string& indent) {
  std::string out = indent + "sha256 file: " + HexDigest(digests.file) + "\n";
  for (std::size_t i = 0; i < digests.pixels.size(); ++i) {
    const auto& pixels = digests.pixels[i];
    out += indent + "sha256 slot " + Num(static_cast<std::int64_t>(i) + 1) + ": " +
           (pixels ? HexDigest(*pixels) : "no picture") + "\n";
  }
  return out;
}

// The sha256 key is present only when digests is non-null.
std::string InfoJson(const ContainerInfo& info, const ContainerDigests* digests) {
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
  // An empty array closes on the same line as "[]", while a non-empty one closes on its own
  // indented line.
  out << (info.placeholders.empty() ? "],\n" : "\n  ],\n");
  out << "  \"imageRecords\": [";
  for (std::size_t i = 0; i < info.images.size(); ++i) {
    const RecordInfo& image = info.images[i];
    out << (i ? ",\n" : "\n") << "    {\"slot\": " << image.number << ", " << JsonFields(image);
    // "accepted" is written only for a complete record, but "reason" is written whenever it is
    // non-empty, so a record cut short can still carry its reason.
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
  out << (info.warnings.empty() ? "]" : "\n  ]");
  // The warnings array is closed without a trailing comma, so the optional sha256 member supplies
  // its own leading comma.
  if (digests != nullptr) out << ",\n  \"sha256\": " << DigestJson(*digests);
  out << "\n}\n";
  return out.str();
}

// The reasons follow "NOT OK: " joined by "; ", then the digests and warnings follow as indented
// lines.
std::string VerdictText(const Verdict& verdict) {
  std::string out = verdict.info.path + ": " + (verdict.Ok() ? "OK" : "NOT OK: ");
  for (std::size_t i = 0; i < verdict.reasons.size(); ++i) {
    out += (i ? "; " : "") + verdict.reasons[i];
  }
  out += "\n";
  if (verdict.digests) out += DigestText(*verdict.digests, "  ");
  for (const std::string& warning : verdict.warnings) out += "  warning: " + warning + "\n";
  return out;
}

// Each verdict is a single line of JSON, so verify's output for several containers has one object
// per line.
std::string VerdictJson(const Verdict& verdict) {
  std::string out = "{\"file\": " + JsonString(verdict.info.path) +
                    ", \"ok\": " + (verdict.Ok() ? "true" : "false") +
                    ", \"reasons\": " + JsonStrings(verdict.reasons) +
                    ", \"warnings\": " + JsonStrings(verdict.warnings) +
                    ", \"roundTrip\": " + (verdict.round_trip_checked ? "true" : "false");
  // Size and sha256 are reported together, and both are null when there are no digests.
  if (verdict.digests) {
    out += ", \"size\": " + Num(verdict.info.size) + ", \"sha256\": " + DigestJson(*verdict.digests);
  } else {
    out += ", \"size\": null, \"sha256\": null";
  }
  return out + "}\n";
}

}  // namespace quenbrel::cli
