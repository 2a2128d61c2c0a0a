/*
 * Runs the core's stream-based jobs on files named by path. Each free function opens its file
 * through files/ (OpenFile, SaveFile), passes the stream to the core function of the same name,
 * and sets the path on results that carry one. ContainerFileReader owns an InputFile, which it
 * opens before the base reader reads from it. ContainerFileWriter creates an OutputFile and routes
 * every write of the base writer through WordedSink, so each failure is worded with the path,
 * wording and size that Create stored. Its Close commits only a Complete() container and discards
 * any other.
 */
#include "io/by_path.h"

#include <memory>
#include <utility>

namespace quenbrel {
namespace {

// Runs read on the file at path, opened as wording says and closed after.
template <typename Read>
auto ReadFile(const std::string& path, Wording wording, Read read) {
  InputFile file;
  OpenFile(file, path, wording);
  // The result is taken before Close, so the file stays open for the whole read.
  auto result = read(file);
  file.Close();
  return result;
}

}  // namespace

void ContainerFileReader::Open(const std::string& path, Wording wording) {
  // The file is opened first because ContainerReader::Open starts reading from it at once.
  OpenFile(file_, path, wording);
  ContainerReader::Open(file_);
}

void ContainerFileReader::Close() {
  // The base reader is closed first; the IsOpen test keeps a Close after a failed Open, or a
  // second Close, from closing the file again.
  ContainerReader::Close();
  if (file_.IsOpen()) file_.Close();
}

void ContainerFileWriter::Create(const std::string& path, Wording wording, std::int64_t needed) {
  // A failure here is worded as kCreate, before path_ and wording_ are set; every later step is
  // worded as kWrite by the member Worded.
  quenbrel::Worded(FileStep::kCreate, path, wording, [&] { file_.Create(path); });
  path_ = path;
  wording_ = wording;
  needed_ = needed;
  // Attached last, so the sink writes into a file already created and worded with the stored path,
  // wording and needed size.
  ContainerWriter::Create(sink_);
}

void ContainerFileWriter::Close() {
  // Taken before ContainerWriter::Close runs, and used below to choose between Commit and Discard.
  const bool complete = Complete();
  ContainerWriter::Close();
  // Not open: Create failed, or Close has already run.
  if (!file_.IsOpen()) return;
  if (complete) {
    Worded([this] { file_.Commit(); });
  } else {
    // Discard runs outside Worded, so its words are not those of a write.
    file_.Discard();
  }
}

void ContainerFileWriter::Worded(const std::function<void()>& step) const {
  // needed_ is -1 when Create was given no size.
  quenbrel::Worded(FileStep::kWrite, path_, wording_, step, needed_);
}

void ContainerFileWriter::WordedSink::Write(const void* data, std::size_t size) {
  owner_.Worded([&] { owner_.file_.Write(data, size); });
}

std::uint8_t* ContainerFileWriter::WordedSink::WriteSpace(std::size_t size) {
  std::uint8_t* space = nullptr;
  // space is set inside the step and returned only once Worded has returned.
  owner_.Worded([&] { space = owner_.file_.WriteSpace(size); });
  return space;
}

void ContainerFileWriter::WordedSink::Advance(std::size_t size) {
  owner_.Worded([&] { owner_.file_.Advance(size); });
}

void ContainerFileWriter::WordedSink::Flush() {
  owner_.Worded([&] { owner_.file_.Flush(); });
}

ContainerInfo InspectContainer(const std::string& path) {
  ContainerInfo info =
      ReadFile(path, Wording::kCode, [](InputFile& file) { return InspectContainer(file); });
  // The stream form cannot know the path, so it is set here.
  info.path = path;
  return info;
}

ContainerDigests DigestContainer(const std::string& path, const ContainerInfo& info) {
  return ReadFile(path, Wording::kCode,
                  [&](InputFile& file) { return DigestContainer(file, info); });
}

Verdict VerifyContainer(const std::string& path,
                        const std::optional<imaging::PictureSize>& expect) {
  Verdict verdict = ReadFile(path, Wording::kCode, [&](InputFile& file) {
    // The cast picks the ByteSource overload of VerifyContainer.
    return VerifyContainer(static_cast<ByteSource&>(file), expect);
  });
  verdict.info.path = path;
  return verdict;
}

void ReplaceSlots(const std::string& path, const ContainerInfo& info, const SlotChanges& changes,
                  const std::string& output, Wording wording) {
  ContainerFileWriter writer;
  // The output is created before the input is opened, and closed after it, so when output is path
  // the original is read whole before the new container replaces it.
  writer.Create(output, wording);
  ContainerFileReader reader;
  reader.Open(path);
  ReplaceSlots(reader, info, changes, writer);
  reader.Close();
  writer.Close();
}

void LoadBitmapFile(TBitmap& bitmap, const std::string& path) {
  InputFile file;
  // kNamed gives the loader's "Cannot open file" words.
  OpenFile(file, path, Wording::kNamed);
  bitmap.Load(file);
}

void SaveBitmapFile(const TBitmap& bitmap, const std::string& path, Links links) {
  SaveFile(path, links, [&](ByteSink& sink) { bitmap.SaveTo(sink); });
}

void SaveDecomposedPicture(TBitmap& bitmap, const std::string& path, PictureFile type) {
  SaveFile(path, Links::kReplace,
           [&](ByteSink& sink) { WriteDecomposedPicture(bitmap, sink, type); });
  // Marked as saved only after SaveFile returns; a failed save leaves bitmap unmarked.
  AsSaved(bitmap);
}

void SaveDecomposedPicture(DecomposedPicture& picture, const std::string& path, PictureFile type) {
  SaveFile(path, Links::kReplace, [&](ByteSink& sink) { picture.WriteTo(sink, type); });
  picture.AsSaved();
}

SlotInput SlotFile(const std::string& path, Wording wording) {
  // path and wording are captured by value because the opener is called later, when the slot is
  // read.
  return SlotInput::Source(path, [path, wording]() -> std::unique_ptr<ByteSource> {
    auto file = std::make_unique<InputFile>();
    OpenFile(*file, path, wording);
    return file;
  });
}

namespace imaging {

LoadedPicture ReadPicture(const std::string& path) {
  return ReadFile(path, Wording::kCode, [](InputFile& file) { return ReadPicture(file); });
}

void WritePng(const std::string& path, int width, int height, const RowSource& rows, Links links) {
  SaveFile(
      path, links, [&](ByteSink& sink) { WritePng(sink, width, height, rows); }, Wording::kCode);
}

void WritePng(const std::string& path, const Picture& picture) {
  SaveFile(
      path, Links::kFollow, [&](ByteSink& sink) { WritePng(sink, picture); }, Wording::kCode);
}

// The slot's file, opened; a failure is the slot's error.
template <typename Read>
auto ReadSlotFile(int slot, const std::string& path, Wording wording, Read read) {
  InputFile file;
  try {
    OpenFile(file, path, wording);
  } catch (const Error& e) {
    // Only a failure to open is named here; errors of the read are named by the stream form of
    // ReadSlotPicture.
    throw SlotError(slot, path, e);
  }
  auto result = read(file);
  file.Close();
  return result;
}

Picture ReadSlotPicture(int slot, const std::string& path, const PictureSteps& steps,
                        TBitmap& bitmap) {
  return ReadSlotFile(slot, path, Wording::kCode, [&](InputFile& file) {
    return ReadSlotPicture(slot, path, file, steps, bitmap);
  });
}

std::optional<Rgb565Picture> LoadSlotPicture(int slot, const std::string& path, TBitmap& bitmap) {
  // Opened with the words of the working bitmap's loader, as the window opens a picture.
  return ReadSlotFile(slot, path, Wording::kNamed,
                      [&](InputFile& file) { return LoadSlotPicture(slot, path, file, bitmap); });
}

}  // namespace imaging
}  // namespace quenbrel
