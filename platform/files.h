// Byte-level file access over POSIX, buffered, with every failure thrown as an IoError.
//
// InputFile reads a file front to back through one buffer. OutputFile writes a new version of a
// file beside it and puts it in the file's place with one atomic rename when the caller commits,
// so that a failed or abandoned write never touches what was there before.
//
// Error codes (platform/errors.h): 100 "Read beyond end of file" when a read gets fewer bytes
// than it asks for, 101 "Disk full" when a write stores fewer bytes than it hands over, and the
// operating system's errors mapped by IoErrorFromErrno.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/errors.h"

namespace quenbrel {

// The size of the one buffer each file holds.
inline constexpr std::size_t kFileBufferSize = 64 * 1024;

// A file opened for reading only, read sequentially. Reads go through the buffer, so reading
// many small pieces costs one system call per buffer, not per piece. Other programs may read and
// write the file meanwhile; the end of the file is wherever reading finds it.
class InputFile {
 public:
  InputFile();
  ~InputFile();  // closes the file if still open, ignoring errors
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens an existing file; never creates one. A folder fails with 5 "File access denied".
  void Open(const std::string& path);
  bool IsOpen() const noexcept { return fd_ >= 0; }

  // The bytes from the read position on that are in the buffer: at least min of them (min is at
  // most kFileBufferSize), fewer only when the file ends first, then all that is left (empty at
  // the end). The view is valid until the next call; the position does not move.
  std::span<const std::uint8_t> Peek(std::size_t min);
  // Moves the read position on by count bytes, which Peek has shown.
  void Skip(std::size_t count);

  // True when nothing is left to read.
  bool AtEnd();
  // Reads exactly size bytes; 100 when the file ends first.
  void Read(void* data, std::size_t size);

  // Closes the file; a failure is thrown, and the file counts as closed all the same.
  void Close();

 private:
  int fd_ = -1;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t begin_ = 0;  // first unread byte in buffer_
  std::size_t end_ = 0;    // one past the last byte in buffer_
};

// A file written from front to back, replacing the file at a path only when it is complete.
//
// Create decides how the target is written:
// - A regular file, or a path where no file is yet: the bytes go to a new temporary file in the
//   target's folder. Commit flushes and syncs it and renames it over the target in one step;
//   Discard, or destroying the object, removes it and leaves the target as it was. The result
//   keeps an existing target's permission bits (and its owner, where that is allowed); a new
//   file gets 0666 less the umask.
// - A symbolic link is followed: its final target is the file replaced, and the link stays.
// - A target that exists but cannot be opened for writing fails as a direct open would: with 5
//   "File access denied" for a folder or a file the caller may not write.
// - In place: where the folder allows no new file (or no replacing of the target) but the target
//   itself can be written, and for targets that are not regular files (devices such as
//   /dev/full, pipes), the target itself is emptied and written. A failure then leaves what was
//   written so far.
// The target is never read.
class OutputFile {
 public:
  OutputFile();
  ~OutputFile();  // Discard()
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Create(const std::string& path);
  bool IsOpen() const noexcept { return fd_ >= 0; }
  // True when the target itself is being written (no temporary file).
  bool InPlace() const noexcept { return fd_ >= 0 && temp_path_.empty(); }

  // Buffers data; full buffers go to the file at once.
  void Write(const void* data, std::size_t size);
  // Room for size bytes (at most kFileBufferSize) at the end of the buffer, to be filled by the
  // caller and then handed over with Advance(size). Writes out the buffer first when it is short
  // of room.
  std::uint8_t* WriteSpace(std::size_t size);
  void Advance(std::size_t size);
  // Writes out everything buffered.
  void Flush();

  // Finishes the file: flush, fsync, close and, unless written in place, the rename over the
  // target. On failure the temporary file is removed and the error thrown.
  void Commit();
  // Abandons the file: closes it and removes the temporary file, if any. Never throws.
  void Discard() noexcept;

 private:
  void Fail(int err);  // discards, then throws the mapped error

  int fd_ = -1;
  bool regular_ = false;   // fsync applies only to regular files
  std::string target_;     // the file replaced on Commit, links resolved
  std::string temp_path_;  // empty when writing in place
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t used_ = 0;
};

// Whether a sticky folder lets a caller with effective user id euid replace (rename over) a file
// owned by file_uid: only the owner of the file or of the folder, or root, may.
bool StickyFolderAllowsReplace(mode_t folder_mode, uid_t folder_uid, uid_t file_uid, uid_t euid);

}  // namespace quenbrel
