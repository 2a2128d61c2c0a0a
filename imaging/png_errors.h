// libpng's error hooks, shared by reading and writing; not for the library's users.
//
// libpng reports an error by calling the error hook, which must not return: these keep the
// message and jump back (longjmp) to the setjmp of the libpng call. So the functions that call
// into libpng keep no objects with destructors and change no locals after setjmp; what must be
// freed lives in their callers, outside the jump.
#pragma once

#include <png.h>

#include <cstdio>

namespace quenbrel::imaging::detail {

// What the hooks get as libpng's error pointer.
struct PngErrors {
  char message[256];
};

[[noreturn]] inline void OnPngError(png_structp png, png_const_charp message) {
  auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
  std::snprintf(errors->message, sizeof errors->message, "%s", message);
  png_longjmp(png, 1);
}

// libpng goes on after a warning as well as it can; the picture is what counts.
inline void OnPngWarning(png_structp, png_const_charp) {}

}  // namespace quenbrel::imaging::detail
