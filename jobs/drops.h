// What a drop of files on the window or the page does: one rule for every front end.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quenbrel {

// Where a drop of files lands.
enum class DropArea {
  kSlot,     // a slot's open button, slot label or info label
  kPreview,  // the preview or an empty part of the panel
  kCommand,  // the compose or decompose button
};

// What a drop of files does.
struct DropPlan {
  enum Action { kRefuse, kFillSlots, kDecompose };
  // Why a drop is refused, for a front end that says so.
  enum Refusal {
    kNotRefused,
    kBusy,
    kNoFiles,
    kSeveralOnASlot,
    kContainerAmongOthers,
    kOnACommand
  };
  Action action = kRefuse;
  // kFillSlots: files[i] becomes the file of slot first_slot + i, each shown in turn.
  // kDecompose: files[0] is the container.
  int first_slot = 0;
  std::vector<std::string> files;
  Refusal refusal = kNotRefused;
};

// True when the file-name part of path is the container's name in any letter case.
bool IsContainerName(const std::string& path);

// The drop of files (in the order given) on area, slot being the slot of a kSlot area. One file
// named like the container is decomposed wherever it lands. Otherwise one file on a slot's control
// becomes that slot's file, and files on the preview fill the slots from slot 0 on, the first
// four of them. Everything else is refused: any drop while busy, several files on a slot's
// control, a container among other files, files on the command buttons, and no files at all.
DropPlan PlanDrop(const std::vector<std::string>& files, DropArea area, int slot, bool busy);
// The same where is_container tells which files are containers: the page, which reads a file
// before it knows what it is, knows a container by its content.
DropPlan PlanDrop(const std::vector<std::string>& files, DropArea area, int slot, bool busy,
                  const std::function<bool(const std::string&)>& is_container);

}  // namespace quenbrel
