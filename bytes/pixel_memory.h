// Room for a picture's pixels, for the working bitmap and for anything else that holds a whole
// picture. Pixel buffers come from malloc (huge-page aligned from 512 KiB on, see
// SetHugePageAdvice), or calloc where they must start as zeros, so that a large sparse picture
// costs memory only where it is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace quenbrel {

struct FreePixels {
  void operator()(void* p) const noexcept { std::free(p); }
};

// Asks the system to back a whole picture's memory with huge pages: what the operating system's
// file layer (files/) installs, since asking is a system call and this layer makes none.
using PageAdvice = void (*)(void* memory, std::size_t size);
void SetHugePageAdvice(PageAdvice advise);

// A buffer of pixels, owned; null for no pixels.
template <typename T>
using PixelBuffer = std::unique_ptr<T[], FreePixels>;

// size bytes (more than 0) of room, left as they come unless zeroed; the caller owns it and frees
// it with std::free. Throws Error(kOutOfResources) (bytes/picture_limit.h) when there is no
// memory.
void* AllocatePixelMemory(std::size_t size, bool zeroed);

// Room for count (more than 0) values of T, as AllocatePixelMemory gives it.
template <typename T>
PixelBuffer<T> AllocatePixels(std::int64_t count, bool zeroed) {
  return PixelBuffer<T>(
      static_cast<T*>(AllocatePixelMemory(static_cast<std::size_t>(count) * sizeof(T), zeroed)));
}

// count values of T, left as they come, for a buffer that is written before it is read: what
// std::make_unique_for_overwrite<T[]> gives, for standard libraries that lack it.
template <typename T>
std::unique_ptr<T[]> MakeUninitialised(std::size_t count) {
  return std::unique_ptr<T[]>(new T[count]);
}

}  // namespace quenbrel
