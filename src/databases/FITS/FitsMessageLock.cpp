#include "FitsMessageLock.h"

#include <mutex>

namespace {
// Constant-initialised: loading the library runs no code for it.
std::mutex messageStack;
} // namespace

FitsMessageLock::FitsMessageLock() {
  messageStack.lock();
}

FitsMessageLock::~FitsMessageLock() {
  messageStack.unlock();
}
