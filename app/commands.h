// The window's two commands, around the jobs (jobs/jobs.h): each slot shown in turn, messages
// pumped so that the window repaints, the hourglass while they run, and the message at the end.
// They reach the form only through FormHost, so that tests can watch the sequence.
#pragma once

#include <string>

#include "bitmap/bitmap.h"

namespace quenbrel {

// What the commands ask of the window.
class FormHost {
 public:
  virtual ~FormHost() = default;

  virtual TBitmap& WorkingBitmap() = 0;
  // Loads the slot's file into the working bitmap: 1 when loaded, 0 when the slot has no file
  // (the bitmap untouched). A file that does not load throws.
  virtual int ShowSlot(int slot) = 0;
  virtual void SetSlotFile(int slot, const std::string& path) = 0;
  virtual void ProcessMessages() = 0;
  virtual void BeginBusy() = 0;  // the hourglass
  virtual void EndBusy() = 0;    // back to the default cursor
  virtual void ShowMessage(const std::string& text) = 0;
};

// Builds the container at path from the four slots, showing each slot before writing it; a slot
// without a file is recorded with the size the working bitmap then has. The caller has checked
// that slot 0 has a file. The container replaces path only when it is complete; kComposeDone is
// shown after that. The hourglass starts once the container is created.
void ComposeCommand(FormHost& form, const std::string& path);

// Splits the container at path into folder/1.bmp .. 4.bmp, pointing each slot at its file (or at
// none for a record not accepted) and showing it, then shows kDecomposeDone. However the run ends,
// the container is closed before the cursor is reset; the hourglass starts once it is open.
void DecomposeCommand(FormHost& form, const std::string& path, const std::string& folder);

}  // namespace quenbrel
