#include "bytes/pixel_memory.h"

#include <atomic>

#include "bytes/errors.h"
#include "bytes/picture_limit.h"

namespace quenbrel {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::atomic<PageAdvice> g_huge_page_advice{nullptr};

}  // namespace

void SetHugePageAdvice(PageAdvice advise) { g_huge_page_advice.store(advise); }

void* AllocatePixelMemory(std::size_t size, bool zeroed) {
  void* memory = nullptr;
  if (zeroed) {
    // In small pages, so that what a sparse RLE picture never writes costs nothing.
    memory = std::calloc(size, 1);
#ifndef _WIN32
  } else if (size >= kHugePage / 4) {
    // A picture's pixels are written whole right after they are allocated: in whole huge pages
    // that costs a page fault per 2 MiB instead of one per 4 KiB, and a device-sized picture
    // takes one, also at 2 bytes a pixel (800 x 480 is 750 KiB), where the faults would cost
    // more than the unused rest of the page. Where nobody gives the advice, or the system has
    // no huge pages, the memory is simply aligned.
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    memory = std::aligned_alloc(kHugePage, rounded);
    if (const PageAdvice advise = g_huge_page_advice.load(); memory != nullptr && advise) {
      advise(memory, rounded);
    }
#endif
  } else {
    // (Windows: its C runtime's free cannot free aligned memory, and it gives no huge pages
    // without a privilege users do not have.)
    memory = std::malloc(size);
  }
  if (memory == nullptr) throw Error(kOutOfResources);
  return memory;
}

}  // namespace quenbrel
