// The core's jobs on files named by their paths. Each opens its file through files/ (so that it is
// read once and never waited on, and a written file appears whole or not at all, read back
// before it replaces the old one) and hands the stream to the core's form of the same job; the
// words of a failure are files/files.h's (Wording). Only the front ends use these.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "bitmap/bitmap.h"
#include "container/container.h"
#include "container/info.h"
#include "files/files.h"
#include "imaging/decode.h"
#include "imaging/png_write.h"
#include "imaging/slot_picture.h"
#include "jobs/compose.h"
#include "jobs/jobs.h"
#include "jobs/replace.h"
#include "jobs/verify.h"

namespace quenbrel {

// A ContainerReader over the file at a path, which it owns.
class ContainerFileReader : public ContainerReader {
 public:
  using ContainerReader::Open;
  // Opens an existing regular file for reading only; never creates one, never waits: a FIFO or
  // a device fails at once with 102 "Not a regular file".
  void Open(const std::string& path, Wording wording = Wording::kCode);
  // Closes the file too (a failure is thrown; the file counts as closed all the same).
  void Close();

 private:
  InputFile file_;
};

// A ContainerWriter whose container replaces the file at a path. The target is never destroyed
// on failure: Create opens a temporary file beside it, and Close puts the finished container in
// place of the target (read back first, then one atomic rename) only when it is Complete().
// Closing an unfinished or failed container, or destroying the writer without Close, removes the
// temporary file and leaves the target as it was, byte for byte.
//
// The replaced file keeps the old one's permission bits; a new one gets 0666 less the umask. A
// symbolic link stays and its target is replaced. Create fails as a direct open would when the
// target cannot be written (5 "File access denied", also for a folder) or its folder is missing
// (2 "File not found"). Where the folder takes no new file but the target can be written, the
// container is written aside and copied into the target only by Close, the old content put back
// if that copy fails. Targets that are not regular files (a device such as /dev/full) are written
// directly; a FIFO without a reader fails at once. files/files.h has the details.
class ContainerFileWriter : public ContainerWriter {
 public:
  using ContainerWriter::Create;
  // Every failure of the file, from Create to Close, is worded as wording says; needed is the
  // container's size where it is known, for the words of a full disk.
  void Create(const std::string& path, Wording wording = Wording::kCode, std::int64_t needed = -1);
  // Commits a complete container and throws when that fails, leaving the target as it was; an
  // incomplete or failed one is discarded quietly, so that Close can run in the clean-up after an
  // error. Does nothing when not open.
  void Close();

 private:
  // The file as the writer's sink, its failures worded.
  class WordedSink final : public ByteSink {
   public:
    explicit WordedSink(ContainerFileWriter& owner) : owner_(owner) {}
    void Write(const void* data, std::size_t size) override;
    std::uint8_t* WriteSpace(std::size_t size) override;
    void Advance(std::size_t size) override;
    void Flush() override;

   private:
    ContainerFileWriter& owner_;
  };

  void Worded(const std::function<void()>& step) const;

  OutputFile file_;
  WordedSink sink_{*this};
  std::string path_;
  Wording wording_ = Wording::kCode;
  std::int64_t needed_ = -1;
};

// InspectContainer and DigestContainer of the file at path (ContainerInfo::path is path); throw
// IoError when the file cannot be opened or read.
ContainerInfo InspectContainer(const std::string& path);
ContainerDigests DigestContainer(const std::string& path, const ContainerInfo& info);
// VerifyContainer of the file at path (Verdict::info.path is path), likewise.
Verdict VerifyContainer(const std::string& path, const std::optional<imaging::PictureSize>& expect);

// ReplaceSlots of the container at path, written to output (which may be path), which is replaced
// only when the new container is complete.
void ReplaceSlots(const std::string& path, const ContainerInfo& info, const SlotChanges& changes,
                  const std::string& output, Wording wording = Wording::kCode);

// The working bitmap's load of the BMP file at path (TBitmap::Load), "Cannot open file
// "<path>". <reason>" when it cannot be opened, and its save as a BMP file (TBitmap::SaveTo),
// replacing the file at path whole; links says what a symbolic link there means.
void LoadBitmapFile(TBitmap& bitmap, const std::string& path);
void SaveBitmapFile(const TBitmap& bitmap, const std::string& path, Links links = Links::kFollow);

// What a decompose saves as path, its own name (a link or FIFO there is replaced, never
// followed): WriteDecomposedPicture of bitmap, which is then AsSaved; or of picture.
void SaveDecomposedPicture(TBitmap& bitmap, const std::string& path, PictureFile type);
void SaveDecomposedPicture(DecomposedPicture& picture, const std::string& path, PictureFile type);

// A slot's file at path for the jobs of jobs/compose.h (kSource), opened when it is read, a failure
// worded as wording says (kNamed: as the window's loader opens a picture).
SlotInput SlotFile(const std::string& path, Wording wording);

namespace imaging {

// ReadPicture of the file at path; only regular files are opened, so that a FIFO or a device
// cannot hang the run or feed it without end: a folder fails with 5 "File access denied", any
// other file that is not regular with 102 "Not a regular file". Other failures are the IoError
// of files/files ("File not found", ...).
LoadedPicture ReadPicture(const std::string& path);

// WritePng into the file at path, replaced whole; links as for SaveBitmapFile. Failures of the
// file are its IoError.
void WritePng(const std::string& path, int width, int height, const RowSource& rows,
              Links links = Links::kFollow);
void WritePng(const std::string& path, const Picture& picture);

// The slot pictures of the file at path, read once; a file that cannot be opened is named as
// every other error of the slot: "slot N (<path>): File not found" for ReadSlotPicture, and in the
// words of the window's loader, "slot N (<path>): Cannot open file …", for LoadSlotPicture.
Picture ReadSlotPicture(int slot, const std::string& path, const PictureSteps& steps,
                        TBitmap& bitmap);
std::optional<Rgb565Picture> LoadSlotPicture(int slot, const std::string& path, TBitmap& bitmap);

}  // namespace imaging
}  // namespace quenbrel
