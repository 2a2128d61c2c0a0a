/*
 * Decides what a drop of files does, with checks in a fixed order: busy, no files, a lone
 * container, a container among other files, and then the area it lands on. The shorter PlanDrop
 * tells containers by file name through IsContainerName; the longer one takes any test.
 */
#include "jobs/drops.h"

#include <algorithm>

#include "jobs/jobs.h"

namespace quenbrel {
namespace {

// Lowers only ASCII letters, so the name test does not depend on the locale.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The part of path after its last separator: "/", and on Windows "\\" too.
std::string FileNameOf(const std::string& path) {
#ifdef _WIN32
  const auto separator = path.find_last_of("/\\");
#else
  const auto separator = path.rfind('/');
#endif
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace

bool IsContainerName(const std::string& path) {
  const std::string name = FileNameOf(path);
  const std::string container = kContainerName;
  // The four-iterator std::equal also compares lengths, so a name one character longer or shorter
  // never matches.
  return std::equal(name.begin(), name.end(), container.begin(), container.end(),
                    [](char a, char b) { return AsciiLower(a) == AsciiLower(b); });
}

DropPlan PlanDrop(const std::vector<std::string>& files, DropArea area, int slot, bool busy) {
  return PlanDrop(files, area, slot, busy, IsContainerName);
}

DropPlan PlanDrop(const std::vector<std::string>& files, DropArea area, int slot, bool busy,
                  const std::function<bool(const std::string&)>& is_container) {
  const auto refused = [](DropPlan::Refusal why) {
    DropPlan plan;
    plan.refusal = why;
    return plan;
  };
  if (busy) return refused(DropPlan::kBusy);
  if (files.empty()) return refused(DropPlan::kNoFiles);
  // A lone container is decomposed before the area is looked at, even when it lands on a command
  // button.
  if (files.size() == 1 && is_container(files[0])) {
    return {DropPlan::kDecompose, 0, files};
  }
  if (std::any_of(files.begin(), files.end(), is_container)) {
    return refused(DropPlan::kContainerAmongOthers);
  }
  switch (area) {
    case DropArea::kSlot:
      if (files.size() != 1) return refused(DropPlan::kSeveralOnASlot);
      if (slot < 0 || slot >= kSlotCount) return refused(DropPlan::kOnACommand);
      return {DropPlan::kFillSlots, slot, files};
    case DropArea::kPreview: {
      // At most four files are taken: six files on the preview fill slots 0 to 3, and the last two
      // are dropped.
      const auto count = std::min<std::size_t>(kSlotCount, files.size());
      return {DropPlan::kFillSlots, 0, {files.begin(), files.begin() + count}};
    }
    case DropArea::kCommand:
      break;
  }
  return refused(DropPlan::kOnACommand);
}

}  // namespace quenbrel
