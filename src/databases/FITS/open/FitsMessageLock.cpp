#include "FitsMessageLock.h"

#include <mutex>

namespace {
// Made on first use, so that loading the library runs no code for it.
// Recursive: a holder waiting for its bands on TBB's pool may be handed
// another task of the pool that opens or reads a file, and must not wait for
// itself.
std::recursive_mutex& MessageStack() {
  static std::recursive_mutex mutex;
  return mutex;
}
} // namespace

FitsMessageLock::FitsMessageLock() {
  MessageStack().lock();
}

FitsMessageLock::~FitsMessageLock() {
  MessageStack().unlock();
}
