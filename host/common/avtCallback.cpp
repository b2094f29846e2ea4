/*
 * Keeps one warning handler for the process and writes to standard error while it is empty.
 */
#include "avtCallback.h"

#include <iostream>
#include <utility>

namespace {
avtCallback::WarningHandler& Handler() {
  // Built on first use, so static initializers elsewhere may set it.
  static avtCallback::WarningHandler handler;
  return handler;
}
} // namespace

bool avtCallback::IssueWarning(const char* text) {
  const char* shown = text ? text : "";
  if (!Handler()) {
    std::cerr << "Warning: " << shown << std::endl;
    return false;
  }
  Handler()(shown);
  return true;
}

void avtCallback::SetWarningHandler(WarningHandler handler) {
  Handler() = std::move(handler);
}
