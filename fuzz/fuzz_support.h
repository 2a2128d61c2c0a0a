// What the fuzz targets share: a hard stop for any outcome the program must never reach, so that
// libFuzzer records it as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace quenbrel::fuzz {

[[noreturn]] inline void Fail(std::string_view what) {
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

inline void Check(bool condition, std::string_view what) {
  if (!condition) Fail(what);
}

}  // namespace quenbrel::fuzz
