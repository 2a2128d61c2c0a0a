#include "cli/info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sstream>

#include "platform/bitmap.h"
#include "platform/errors.h"

namespace quenbrel::cli {
namespace {

// A file opened for reading only, read at given offsets into small caller buffers.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) throw IoErrorFromErrno(errno);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) Fail(errno);
    if (S_ISDIR(st.st_mode)) Fail(EISDIR);
    size_ = st.st_size;
  }
  ~ReadOnlyFile() { ::close(fd_); }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  std::int64_t Size() const { return size_; }

  // Up to count bytes at offset; fewer only where the file ends.
  int ReadAt(std::int64_t offset, unsigned char* data, int count) const {
    int done = 0;
    while (done < count) {
      const ssize_t n = ::pread(fd_, data + done, static_cast<std::size_t>(count - done),
                                static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        throw IoErrorFromErrno(errno);
      }
      if (n == 0) break;
      done += static_cast<int>(n);
    }
    return done;
  }

 private:
  [[noreturn]] void Fail(int err) {
    ::close(fd_);
    throw IoErrorFromErrno(err);
  }

  int fd_ = -1;
  std::int64_t size_ = 0;
};

std::int32_t LoadI32(const unsigned char* bytes) {
  const std::uint32_t u = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 |
                          std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[3]} << 24;
  return static_cast<std::int32_t>(u);
}

// The 32-bit wrapping product the reader and the writer use.
std::int32_t WrappingProduct(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

RecordInfo ReadRecord(const ReadOnlyFile& file, int number, std::int64_t offset) {
  RecordInfo info;
  info.number = number;
  info.offset = offset;
  unsigned char bytes[kRecordSize];
  info.bytes = file.ReadAt(offset, bytes, kRecordSize);
  if (info.Complete()) {
    info.record.Parity = LoadI32(bytes);
    info.record.Width = LoadI32(bytes + 4);
    info.record.Height = LoadI32(bytes + 8);
    info.record.DataSize = LoadI32(bytes + 12);
    info.record.Present = LoadI32(bytes + 16);
  }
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
                  std::vector<std::string>& warnings) {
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
  }
}

std::string NotAcceptedReason(const ImageRecord& r) {
  if (r.Present == 0) return "present flag is 0";
  return "data size " + Num(r.DataSize) + " / 2 is " + Num(r.DataSize / 2) +
         ", not width x height " + Num(WrappingProduct(r.Width, r.Height));
}

// Reads the image records the way a decompose does; stops where a decompose stops.
void WalkImages(const ReadOnlyFile& file, ContainerInfo& info) {
  std::int64_t at = kPreambleSize;
  std::optional<ImageRecord> previous;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (at >= info.size) {
      info.warnings.push_back("the file holds " + Num(slot) + " image records, compose writes 4");
      return;
    }
    info.images.push_back(ReadRecord(file, slot + 1, at));
    RecordInfo& image = info.images.back();
    if (!image.Complete()) {
      image.reason = "record cut short, " + Num(image.bytes) + " of 20 bytes";
      info.decompose_error = IoErrorMessage(kReadBeyondEndOfFile);
      return;
    }
    at += kRecordSize;
    const ImageRecord& r = image.record;

    // A decompose sizes the working bitmap to every record it reads, accepted or not.
    const std::int64_t pixels =
        std::int64_t{std::max(r.Width, 0)} * std::int64_t{std::max(r.Height, 0)};
    if (pixels > TBitmap::kMaxPixels) {
      image.accepted = RecordAccepted(r);
      if (!image.accepted) image.reason = NotAcceptedReason(r);
      info.decompose_error = "Out of system resources";
      info.warnings.push_back("image record " + Num(image.number) + ": " + Num(r.Width) + " x " +
                              Num(r.Height) + " is too large for the working bitmap");
      return;
    }

    image.accepted = RecordAccepted(r);
    if (!image.accepted) {
      image.reason = NotAcceptedReason(r);
    } else {
      const std::int32_t count = WrappingProduct(r.Width, r.Height);
      if (count > 0) {
        image.pixel_bytes_expected = 2 * std::int64_t{count};
        image.pixel_bytes_available = std::min(image.pixel_bytes_expected, info.size - at);
        at += image.pixel_bytes_available;
      }
    }
    CompareImage(image, previous, info.warnings);
    if (r.Present != 0) previous = r;
    // An odd tail ends in half a pixel: the reader fails there and nothing is saved for the slot.
    if (image.pixel_bytes_available % 2 != 0) {
      info.decompose_error = IoErrorMessage(kReadBeyondEndOfFile);
      return;
    }
    if (image.accepted) ++info.pictures;
  }
  info.bytes_after_last = info.size - at;
  if (*info.bytes_after_last > 0) {
    info.warnings.push_back(Num(*info.bytes_after_last) +
                            " bytes after the four image records, compose writes none");
  }
}

std::string Fields(const ImageRecord& r) {
  return "parity " + Num(r.Parity) + ", width " + Num(r.Width) + ", height " + Num(r.Height) +
         ", data size " + Num(r.DataSize) + ", present " + Num(r.Present);
}

std::string CutText(const RecordInfo& r) { return "cut short, " + Num(r.bytes) + " of 20 bytes"; }

// A JSON string literal; bytes that are not UTF-8 become U+FFFD.
std::string JsonString(const std::string& text) {
  const QByteArray utf8 =
      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUtf8();
  std::string out = "\"";
  for (const char c : utf8) {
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

ContainerInfo InspectContainer(const std::string& path) {
  const ReadOnlyFile file(path);
  ContainerInfo info;
  info.path = path;
  info.size = file.Size();

  unsigned char word[4];
  if (file.ReadAt(0, word, 4) == 4) {
    info.header_word = LoadI32(word);
    if (*info.header_word != kHeaderWord) {
      info.warnings.push_back("header word " + Num(*info.header_word) + ", compose writes " +
                              Num(kHeaderWord));
    }
  }
  for (int i = 0; i < kSlotCount; ++i) {
    const std::int64_t offset = 4 + std::int64_t{i} * kRecordSize;
    if (offset >= info.size) break;
    info.placeholders.push_back(ReadRecord(file, i + 1, offset));
    if (info.placeholders.back().Complete()) {
      ComparePlaceholder(info.placeholders.back(), info.warnings);
    }
  }
  if (info.size < kPreambleSize) {
    info.decompose_error = IoErrorMessage(kReadBeyondEndOfFile);
    info.warnings.push_back("the file ends inside the preamble, at " + Num(info.size) + " of " +
                            Num(kPreambleSize) + " bytes");
    return info;
  }
  WalkImages(file, info);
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
