#ifndef AVT_CALLBACK_H
#define AVT_CALLBACK_H

#include <functional>

// Host callbacks that a reader may use to reach the user.
class avtCallback {
public:
  using WarningHandler = std::function<void(const char*)>;

  // Shows the user a warning; false when no handler is set.
  static bool IssueWarning(const char* text);
  // Replaces the handler; an empty handler drops warnings.
  static void SetWarningHandler(WarningHandler handler);
};

#endif
