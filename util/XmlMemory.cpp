#include "util/XmlMemory.h"

#include <libxml/xmlmemory.h>
#include <malloc.h>
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace nimbrel::xml {

namespace {

// Classes by the usable size of the C library's chunks (16 bytes apart, the smallest 24),
// so a block asked for in a class takes the chunk the request itself would have taken.
constexpr size_t kSmallest = 24;
constexpr size_t kStep = 16;
constexpr size_t kClasses = 63;  // up to 1,016 bytes
// What one thread keeps at most: a thread that only frees (the tree-freeing thread) holds
// no more than this of memory it never uses again.
constexpr size_t kMaxCachedBytes = 256 << 10;

constexpr size_t BlockSize(size_t cls) {
  return kSmallest + cls * kStep;
}

struct TBin {
  void* Head;
  uint32_t Count;
};

// Trivially destructible, so that it stays usable in every destructor a thread runs at its
// end; the thread's key destructor empties it and closes it.
struct TCache {
  TBin Bins[kClasses];
  size_t Bytes;
  bool Registered;
  bool Closed;
};

constinit thread_local TCache cache{};

pthread_key_t drainKey;
pthread_once_t drainOnce = PTHREAD_ONCE_INIT;

void Drain(void* arg) {
  auto* c = static_cast<TCache*>(arg);
  c->Closed = true;
  for (TBin& b : c->Bins) {
    while (void* p = b.Head) {
      b.Head = *static_cast<void**>(p);
      std::free(p);
    }
    b.Count = 0;
  }
  c->Bytes = 0;
}

void MakeDrainKey() {
  if (pthread_key_create(&drainKey, Drain) != 0) drainKey = pthread_key_t();
}

void* Allocate(size_t size) {
  const size_t cls = size <= kSmallest ? 0 : (size - kSmallest + kStep - 1) / kStep;
  if (cls >= kClasses) return std::malloc(size);
  TBin& b = cache.Bins[cls];
  if (void* p = b.Head) {
    b.Head = *static_cast<void**>(p);
    --b.Count;
    cache.Bytes -= BlockSize(cls);
    return p;
  }
  return std::malloc(BlockSize(cls));
}

void Release(void* p) {
  if (!p) return;
  const size_t usable = malloc_usable_size(p);
  TCache& c = cache;
  if (usable < kSmallest || c.Closed) return std::free(p);
  // The largest class the block holds: a request of that class fits in it.
  const size_t cls = (usable - kSmallest) / kStep;
  if (cls >= kClasses || c.Bytes + BlockSize(cls) > kMaxCachedBytes) return std::free(p);
  if (!c.Registered) {
    // The thread's blocks go back to the C library when it ends; the main thread's stay
    // until the process ends.
    pthread_once(&drainOnce, MakeDrainKey);
    if (pthread_setspecific(drainKey, &c) != 0) return std::free(p);
    c.Registered = true;
  }
  TBin& b = c.Bins[cls];
  *static_cast<void**>(p) = b.Head;
  b.Head = p;
  ++b.Count;
  c.Bytes += BlockSize(cls);
}

void* Reallocate(void* p, size_t size) {
  return std::realloc(p, size);
}

char* Duplicate(const char* s) {
  const size_t n = std::strlen(s) + 1;
  auto* copy = static_cast<char*>(Allocate(n));
  if (copy) std::memcpy(copy, s, n);
  return copy;
}

}  // namespace

void UseXmlBlockCache(bool on) {
#if defined(__SANITIZE_ADDRESS__)
  on = false;
#endif
  if (on)
    xmlGcMemSetup(Release, Allocate, Allocate, Reallocate, Duplicate);
  else
    xmlGcMemSetup(std::free, std::malloc, std::malloc, std::realloc, strdup);
}

}  // namespace nimbrel::xml
