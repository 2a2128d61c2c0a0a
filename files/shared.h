// What the POSIX and the Win32 file layers share (files_shared.cpp): the temporary file's tag and
// the read-back's test seams.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace quenbrel::files_shared {

// The tag of a temporary file's name ".NAME.<tag>.tmp": 12 hex digits that no one else is likely
// to pick, from the process id, the time, a counter and the attempt; an exclusive create settles
// the rest.
std::string TemporaryTag(std::uint64_t process_id, unsigned attempt);

// Whether Commit reads back (SetReadBackForTesting), and the hook each piece read back goes
// through (SetReadBackHookForTesting).
bool ReadBackEnabled();
const std::function<void(std::span<std::uint8_t>, std::int64_t)>& ReadBackHook();

}  // namespace quenbrel::files_shared
