// Byte-level file access over POSIX (files.cpp) or Win32 (files_win32.cpp, where the promises
// below are kept the Windows way: docs/windows.md), buffered, with every failure thrown as an
// IoError. Every file the program reads or writes goes through this layer, which keeps these
// promises:
//
// - Never block, regular files only for reading. InputFile::Open opens without waiting
//   (O_NONBLOCK), checks what it opened, and takes only a regular file: a folder fails with 5
//   "File access denied", a FIFO, device or socket with 102 "Not a regular file", at once. The
//   file is then read front to back through one buffer, so a caller that checks and decodes the
//   bytes of one pass decodes exactly what it checked; a caller that takes parts in another
//   order reads them at their offsets (ReadAt), which takes what the buffer holds from it, so
//   that a byte read once either way comes from one read of the file. Opening an output never
//   waits either: a FIFO that no program reads fails with 103 "Pipe has no reader".
// - Replace whole or not at all. OutputFile writes the new content aside and puts it in the
//   target's place only at Commit; any failure before, and a failing Commit, keep the old file
//   byte for byte and leave nothing behind.
// - Nothing left behind. The content is written to an unnamed temporary file in the target's
//   folder where the file system offers one (O_TMPFILE): it gets a name only at Commit, just
//   before the rename, so a SIGKILL or a power loss during the writing leaves no file. Where the
//   file system has none, a hidden named temporary file is used, and it is removed when SIGINT,
//   SIGTERM or SIGHUP end the process (after any handler that was there before; the process then
//   ends as that signal ends it).
// - Read back. Once the new content is complete and synced, its cached pages are dropped
//   (POSIX_FADV_DONTNEED) and it is read back from the disk, before it replaces the old file (or,
//   copied in, before the old content aside is dropped); bytes that differ from those written (a
//   failing card, a bad USB bridge) fail with ReadBackMismatch(path), and the old file stays.
// - Links. By default the final target of a symbolic link is written and the link stays; a link
//   that the kernel's protected-symlinks rule would not follow (in a sticky world-writable folder,
//   owned by neither the folder's owner nor the caller) is refused with 5 "File access denied",
//   whatever that rule is set to. Links::kReplace is for names that are the program's own
//   outputs: a link, FIFO, socket or device at the name is replaced, never followed or opened.
//
// What stays unprotected: where the target's folder takes no new file, a file mounted on its own,
// or another's file in a sticky folder, the new content can only be copied into the target; it is
// written aside completely first and the old content is kept aside, so that a failing copy puts
// the old bytes back, but a kill or a power loss during that copy leaves a mixed file (and an old
// file that the caller may not read cannot be put back). A SIGKILL on a file system without
// unnamed temporary files leaves the hidden ".NAME.<hex>.tmp". Targets that are not regular files
// (/dev/null, /dev/full, a FIFO with a reader) are written directly and not read back, nor is a
// target copied into that the caller may write but not read.
//
// Error codes (bytes/errors.h): 100 "Read beyond end of file" when a read gets fewer bytes
// than it asks for, 101 "Disk full" when a write stores fewer bytes than it hands over, 102 and
// 103 above, and the operating system's errors mapped by IoErrorFromErrno.
#pragma once

#ifndef _WIN32
#include <sys/types.h>
#endif

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "bytes/byte_stream.h"
#include "bytes/errors.h"
#include "bytes/stream_sum.h"

namespace quenbrel {

// A regular file opened for reading only, read sequentially. Reads go through the buffer, so
// reading many small pieces costs one system call per buffer, not per piece. Other programs may
// read and write the file meanwhile; the end of the file is wherever reading finds it. It can
// also be read at any offset (ReadAt, by pread(2)), past the buffer and without moving the read
// position.
class InputFile final : public PositionedSource {
 public:
  InputFile();
  ~InputFile();  // closes the file if still open, ignoring errors
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens an existing regular file; never creates one and never waits. A folder fails with 5
  // "File access denied", any other file that is not regular with 102 "Not a regular file".
  void Open(const std::string& path);
  bool IsOpen() const noexcept;
  // The file's size when it was opened.
  std::int64_t Size() const noexcept { return size_; }

  // ByteSource: the bytes in the buffer, filled by one read(2) at a time.
  std::span<const std::uint8_t> Peek(std::size_t min) override;
  void Skip(std::size_t count) override;
  // Size() less the bytes skipped since Open.
  std::int64_t ExpectedRemaining() const override;
  // Steps over the buffered bytes, then moves the file offset by lseek as far as the file's size
  // is now, reading none of those bytes; only what lies beyond that size (the file grew, or
  // reports no size) is read to find where the file ends.
  std::uint64_t SkipUpTo(std::uint64_t limit) override;
  // PositionedSource: the file's offset of the read position (the bytes skipped since Open), and
  // bytes at any offset: those the buffer holds from there, the rest by pread(2) (each one a
  // read for the test hook) until the file ends.
  std::int64_t Offset() const override { return skipped_; }
  std::size_t ReadAt(std::int64_t offset, void* data, std::size_t size) override;

  // Closes the file; a failure is thrown, and the file counts as closed all the same.
  void Close();

 private:
  // One read of up to size bytes at offset, by the system, leaving the read position where it
  // is: how many came, 0 at the end of the file.
  std::size_t ReadOnceAt(std::int64_t offset, std::uint8_t* data, std::size_t size);

#ifdef _WIN32
  void* handle_ = nullptr;  // a HANDLE
#else
  int fd_ = -1;
#endif
  int reads_ = 0;  // read(2) calls since Open, for the test hook
  std::int64_t size_ = 0;
  std::int64_t skipped_ = 0;  // bytes since Open
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t begin_ = 0;  // first unread byte in buffer_
  std::size_t end_ = 0;    // one past the last byte in buffer_
};

#ifndef _WIN32
// Called before each read(2) or pread(2) of every InputFile with its descriptor and the number
// of reads it made before, so that a test can change a file between two reads. An empty function
// removes it.
void SetInputReadHookForTesting(std::function<void(int fd, int read_index)> hook);
#endif

// The error text of a read-back that differs from what was written: "Read-back of "<path>"
// differs from what was written", path as given to OutputFile::Create. It is thrown as an Error,
// not an IoError: no system call failed.
std::string ReadBackMismatch(const std::string& path);

// Called with each piece of a read-back (OutputFile::Commit) and its offset in the file before
// the piece is compared, so that a test can change a byte on its way back from the disk. An empty
// function removes it.
void SetReadBackHookForTesting(
    std::function<void(std::span<std::uint8_t> bytes, std::int64_t offset)> hook);
// False skips the read-back, so that a benchmark can measure what it costs; true restores it.
void SetReadBackForTesting(bool enabled);

// What OutputFile::Create does with a symbolic link at the path it is given.
enum class Links {
  kFollow,   // write the link's final target; the link stays
  kReplace,  // put the new file in the link's place
};

// A file written from front to back, replacing the file at a path only when it is complete.
//
// Create decides how the target is written:
// - A regular file, or a path where no file is yet: the bytes go to a temporary file in the
//   target's folder (unnamed where the file system allows). Commit flushes and syncs it and
//   renames it over the target in one step, after reading it back; Discard, or destroying the
//   object, drops it and leaves the target as it was. The result keeps an existing target's
//   permission bits (and its owner, where that is allowed); a new file gets 0666 less the umask.
// - A target that exists but cannot be opened for writing fails as a direct open would: with 5
//   "File access denied" for a folder or a file the caller may not write.
// - Copied in at Commit: where the folder takes no new file, the target is mounted on its own or
//   a sticky folder forbids replacing it, but the target itself can be written, the bytes go to
//   an unnamed file in the system's temporary folder (or memory). Commit keeps the old content
//   aside, copies the new one into the target (written over from the start, then cut to its
//   size, then synced) and writes the old content back if that fails. Nothing touches the
//   target before Commit.
// - A target that is not a regular file is opened without waiting and written directly:
//   /dev/null, /dev/full (101 "Disk full" at the first write), a FIFO with a reader. A FIFO
//   without a reader fails at once with 103 "Pipe has no reader". With Links::kReplace a FIFO,
//   socket or device at the path is not opened but replaced like a link.
class OutputFile final : public ByteSink {
 public:
  OutputFile();
  ~OutputFile();  // Discard()
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Create(const std::string& path, Links links = Links::kFollow);
  bool IsOpen() const noexcept;
  // True when the target itself is written: directly, or by copying into it at Commit.
  bool InPlace() const noexcept { return IsOpen() && kind_ != Kind::kTemporary; }

  // ByteSink: data is buffered, and full buffers go to the file at once; a Write of a buffer's
  // worth or more goes out from the caller's memory, a buffer at a time, after what was buffered.
  // WriteSpace writes out the buffer first when it is short of room.
  void Write(const void* data, std::size_t size) override;
  std::uint8_t* WriteSpace(std::size_t size) override;
  void Advance(std::size_t size) override;
  // Writes out everything buffered.
  void Flush() override;

  // Finishes the file: flush, fsync, the read-back and the rename over the target (or the copy
  // into it, then its read-back). On failure the temporary file is dropped, the target is as it
  // was, and the error is thrown.
  void Commit();
  // Abandons the file: closes it and drops the temporary file, if any. Never throws.
  void Discard() noexcept;

 private:
  enum class Kind { kTemporary, kCopyIn, kDirect };

#ifdef _WIN32
  void CommitTemporary();
  void WriteOut(const std::uint8_t* data, std::size_t size);  // one WriteFile, whole or thrown
  // Reads the temporary file whole through reader_ and throws ReadBackMismatch unless it holds
  // what WriteOut wrote.
  void ReadBack();

  Kind kind_ = Kind::kTemporary;
  void* handle_ = nullptr;        // what Write goes to: the temporary file or the target
  void* reader_ = nullptr;        // the temporary file again, unbuffered, for the read-back
  std::wstring target_;           // the file replaced on Commit, as Win32 takes it
  std::wstring temp_path_;        // the temporary file, while there is one
  unsigned long attributes_ = 0;  // the old target's attributes that the new file keeps
  std::string given_path_;        // as Create got it, for the read-back's error
  StreamSum written_;             // of every byte WriteOut wrote
#else
  int OpenTemporary(mode_t mode);  // 0, or the errno of the failure
  void CommitTemporary();
  void CommitCopyIn();
  void WriteOut(const std::uint8_t* data, std::size_t size);  // one write(2), whole or thrown
  // Drops fd's cached pages, reads it whole and throws ReadBackMismatch unless it holds what
  // WriteOut wrote.
  void ReadBack(int fd);

  Kind kind_ = Kind::kTemporary;
  int fd_ = -1;             // what Write goes to: a temporary file, the aside file or the target
  int target_fd_ = -1;      // the target, held for the copy at Commit
  bool unnamed_ = false;    // fd_ is an O_TMPFILE that has no name yet
  std::string folder_;      // the target's folder with its "/", empty for the current one
  std::string target_;      // the file replaced on Commit, links resolved
  std::string given_path_;  // as Create got it, for the read-back's error
  StreamSum written_;       // of every byte WriteOut wrote
  std::string temp_path_;   // the temporary file's name, while it has one
  int cleanup_ = -1;        // its entry among the names removed on a signal
#endif
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t used_ = 0;
};

// Files the user names ---------------------------------------------------------------------------
//
// How the failure of a step on a file reads. kCode: the I/O error as thrown ("File not found",
// "Disk full"), where the file is the one the user just picked. kNamed: an Error that names the
// file by its full path, with the system's words for the reason (the program's own words where the
// failure is its own finding, such as a short write); kNamedWithCode, for the container on the
// command line, names it where writing fails, with the I/O error's own text as the reason ("I/O
// error 5"), and leaves a failure to open or create it as the I/O error:
//   "Cannot open file "<path>". <reason>"     it cannot be opened for reading (or is a folder)
//   "Cannot create file "<path>". <reason>"   it cannot be created or replaced
//   "Stream write error "<path>". <reason>"   writing it or putting it in place failed
// With kNamedWithCode, a full disk while writing says what the file needs and what is free, that
// the old file is unchanged, and what to do. A read-back that differs (ReadBackMismatch) names the
// file already and passes through either way.
enum class Wording { kCode, kNamed, kNamedWithCode };
enum class FileStep { kOpen, kCreate, kWrite };

// path made absolute against the current folder; path itself when that fails.
std::string FullPath(const std::string& path);

// The system's words for the failure behind error (strerror of its errno); the program's own
// text where the failure is its own finding (a short write, a file it will not wait on).
std::string SystemReason(const IoError& error);

// Runs step on the file at path and words an IoError it throws as wording says. needed, when
// known, is the size of the whole file, for the words of a full disk.
void Worded(FileStep step, const std::string& path, Wording wording,
            const std::function<void()>& step_run, std::int64_t needed = -1);

// Opens path into file (InputFile::Open), worded.
void OpenFile(InputFile& file, const std::string& path, Wording wording = Wording::kNamed);

// Writes the file at path whole: creates it (OutputFile::Create with links), lets write put its
// bytes into it and commits it, all worded. On any failure the old file stays as it was.
void SaveFile(const std::string& path, Links links, const std::function<void(ByteSink&)>& write,
              Wording wording = Wording::kNamed);

// The bytes free for an ordinary user on the file system that holds path (or its folder, when
// path does not exist yet); -1 when that cannot be told, or path is a device, FIFO or socket.
std::int64_t FreeSpace(const std::string& path);
// Makes FreeSpace give what free gives, so that a test can say how full a disk is; an empty
// function restores it.
void SetFreeSpaceForTesting(std::function<std::int64_t(const std::string& path)> free);

#ifdef _WIN32
// Makes every WriteFile of an OutputFile fail with the Windows error code `error` once `bytes`
// bytes have been written since the seam was set, as a full disk or a failing card would; a
// negative count removes it.
void SetWriteFailureForTesting(std::int64_t bytes, unsigned long error);
#else
// Whether a sticky folder lets a caller with effective user id euid replace (rename over) a file
// owned by file_uid: only the owner of the file or of the folder, or root, may.
bool StickyFolderAllowsReplace(mode_t folder_mode, uid_t folder_uid, uid_t file_uid, uid_t euid);

// Whether the kernel's protected-symlinks rule lets a caller with effective user id euid follow a
// link owned by link_uid in a folder: not in a sticky world-writable folder unless the link is
// the caller's or the folder owner's. Root is bound by it as well.
bool ProtectedLinkMayBeFollowed(mode_t folder_mode, uid_t folder_uid, uid_t link_uid, uid_t euid);

// Makes OutputFile use named temporary files only, as on a file system without O_TMPFILE, so that
// tests reach that path; true restores the normal choice.
void SetUnnamedTemporaryFilesForTesting(bool enabled);
#endif

}  // namespace quenbrel
