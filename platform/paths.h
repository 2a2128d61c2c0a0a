// Small path and text helpers. POSIX paths: "/" is the only separator.
#pragma once

#include <cstdint>
#include <string>

namespace quenbrel {

// True when path names an existing regular file (after following links); false for an empty
// path, a missing file and a folder.
bool FileExists(const std::string& path);

// The folder part of path, up to and including its last "/"; empty when it has none.
std::string ExtractFilePath(const std::string& path);

// The part of path after its last "/"; the whole path when it has none.
std::string ExtractFileName(const std::string& path);

// Decimal digits of value, with a leading "-" when negative, no grouping.
std::string IntToStr(std::int64_t value);

// The full path of the running program's executable (/proc/self/exe).
std::string ExecutablePath();

}  // namespace quenbrel
