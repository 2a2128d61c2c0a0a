// The two jobs of Quenbrel, written once and driven by the window and by quenbrel-cli.
//
// A job talks to its surroundings only through a JobHost: the working bitmap, the slot table,
// showing a slot, pumping messages, the busy cursor and the completion message. The window's
// host shows all of these; the command line's host prints or ignores them.
#pragma once

#include <array>
#include <string>

#include "container/container.h"
#include "bitmap/bitmap.h"

namespace quenbrel {

inline constexpr char kFirstSlotMissing[] = "开机BMP文件不存在！";
inline constexpr char kComposeDone[] = "StartUpRes.dll文件合成完成";
inline constexpr char kDecomposeDone[] = "StartUpRes.dll文件分解完成";
inline constexpr char kContainerName[] = "StartUpRes.dll";

class JobHost {
 public:
  virtual ~JobHost() = default;

  virtual TBitmap& WorkingBitmap() = 0;
  // Loads the slot's file into the working bitmap: 1 when loaded, 0 when the slot has no file
  // (the bitmap untouched). A file that does not load throws.
  virtual int ShowSlot(int slot) = 0;
  // Decompose's step after each record, once the working bitmap has been saved as the slot's file
  // or the slot cleared: by default ShowSlot, which loads that file back.
  virtual void ShowDecomposedSlot(int slot) { ShowSlot(slot); }
  virtual void SetSlotFile(int slot, const std::string& path) = 0;

  virtual void ProcessMessages() {}
  virtual void BeginBusy() {}  // the hourglass
  virtual void EndBusy() {}    // back to the default cursor
  virtual void ShowMessage(const std::string& /*text*/) {}

  // Decompose reports each record it read, after the slot has been handled: path is the file
  // written, empty for a record that was not accepted.
  virtual void RecordDone(int /*slot*/, const ImageRecord& /*record*/, bool /*accepted*/,
                          const std::string& /*path*/) {}
};

// A host without a window: the slot table and the working bitmap, nothing shown. The command line
// tool drives the jobs through it.
class HeadlessHost : public JobHost {
 public:
  TBitmap& WorkingBitmap() override { return bitmap_; }
  int ShowSlot(int slot) override;
  // Leaves the bitmap as a load of the file just saved would make it, without reading it back.
  void ShowDecomposedSlot(int slot) override;
  void SetSlotFile(int slot, const std::string& path) override;
  const std::string& SlotFile(int slot) const { return slot_files_.at(slot); }

 private:
  std::array<std::string, kSlotCount> slot_files_;
  TBitmap bitmap_;
};

// Builds the container at path from the four slots. The caller has checked that slot 0 has a
// file. The container replaces path only when it is complete; kComposeDone is shown after that.
void Compose(JobHost& host, const std::string& path);

// What a decompose writes each picture as.
enum class PictureFile {
  kBmp,  // "N.bmp", 24 bits per pixel, written by the working bitmap
  kPng,  // "N.png", 8-bit RGB; an empty picture gives a zero-byte file, as it does for a BMP
};

// The file a decompose writes for slot (0..3) into folder (which ends in "/"): folder + "1.bmp"..
std::string DecomposedFilePath(const std::string& folder, int slot,
                               PictureFile type = PictureFile::kBmp);

// Splits the container at path into folder/1.bmp .. 4.bmp (or .png), pointing the slots at them,
// and shows kDecomposeDone. The host's ShowSlot must load the type of file written.
void Decompose(JobHost& host, const std::string& path, const std::string& folder,
               PictureFile type = PictureFile::kBmp);

}  // namespace quenbrel
