// A form without a window for the tests of the window's commands: the slot table and the working
// bitmap, a slot's file loaded as the window loads it; the pumps, the cursor and the messages do
// nothing unless a test records them.
#pragma once

#include <array>
#include <string>

#include "app/commands.h"
#include "container/container.h"
#include "files/paths.h"
#include "io/by_path.h"

namespace quenbrel::test {

class FileHost : public FormHost {
 public:
  TBitmap& WorkingBitmap() override { return bitmap_; }
  int ShowSlot(int slot) override {
    if (slot < 0 || slot >= kSlotCount || !FileExists(SlotFile(slot))) return 0;
    LoadBitmapFile(bitmap_, SlotFile(slot));
    return 1;
  }
  void SetSlotFile(int slot, const std::string& path) override { files_.at(slot) = path; }
  const std::string& SlotFile(int slot) const { return files_.at(slot); }
  void ProcessMessages() override {}
  void BeginBusy() override {}
  void EndBusy() override {}
  void ShowMessage(const std::string& /*text*/) override {}

 private:
  std::array<std::string, kSlotCount> files_;
  TBitmap bitmap_;
};

}  // namespace quenbrel::test
