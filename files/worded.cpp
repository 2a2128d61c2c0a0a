/*
 * Runs one file step and rewords the IoError it throws according to the chosen Wording. The
 * message is the step's words, the full path in quotes, then a reason. SaveFile creates the file
 * in one worded step, then writes and commits in another, so a failing Commit is worded as a write
 * error.
 */
#include <string>

#include "files/files.h"

namespace quenbrel {
namespace {

const char* StepWords(FileStep step) {
  switch (step) {
    case FileStep::kOpen:
      return "Cannot open file";
    case FileStep::kCreate:
      return "Cannot create file";
    case FileStep::kWrite:
      // The write step shares the fallback text below with any value the switch does not name.
      break;
  }
  return "Stream write error";
}

// What a full disk means for the user: the old file is still there, and the new one needs room
// beside it until it takes the old one's place.
std::string DiskFullAdvice(const std::string& path, std::int64_t needed) {
  const std::int64_t free = FreeSpace(path);
  std::string text = "Disk full. ";
  // A negative count is left out. With needed 1000 and free 400 the advice reads "The file needs
  // 1000 bytes and the disk has 400 free." and later "Free 600 more bytes there".
  if (needed >= 0 && free >= 0) {
    text += "The file needs " + std::to_string(needed) + " bytes and the disk has " +
            std::to_string(free) + " free. ";
  } else if (free >= 0) {
    text += "The disk has " + std::to_string(free) + " bytes free. ";
  }
  text += "The old file is unchanged. ";
  if (needed > free && free >= 0) {
    text += "Free " + std::to_string(needed - free) + " more bytes there";
  } else {
    text += "Free some room there";
  }
  return text + ", or write the file elsewhere and copy it over";
}

}  // namespace

void Worded(FileStep step, const std::string& path, Wording wording,
            const std::function<void()>& step_run, std::int64_t needed) {
  try {
    step_run();
  } catch (const IoError& error) {
    // With kNamedWithCode, only write errors are reworded; open and create errors keep their code.
    if (wording == Wording::kCode ||
        (wording == Wording::kNamedWithCode && step != FileStep::kWrite)) {
      throw;
    }
    // A full disk on a write gets the advice, kNamed gets the system's reason, and any other case
    // keeps the error's own text.
    const std::string reason =
        wording == Wording::kNamedWithCode && step == FileStep::kWrite && error.Code() == kDiskFull
            ? DiskFullAdvice(path, needed)
        : wording == Wording::kNamed ? SystemReason(error)
                                     : std::string(error.what());
    throw Error(std::string(StepWords(step)) + " \"" + FullPath(path) + "\". " + reason);
  }
}

void OpenFile(InputFile& file, const std::string& path, Wording wording) {
  Worded(FileStep::kOpen, path, wording, [&] { file.Open(path); });
}

void SaveFile(const std::string& path, Links links, const std::function<void(ByteSink&)>& write,
              Wording wording) {
  OutputFile out;
  Worded(FileStep::kCreate, path, wording, [&] { out.Create(path, links); });
  Worded(FileStep::kWrite, path, wording, [&] {
    write(out);
    out.Commit();
  });
}

}  // namespace quenbrel
