/*
 * Installs a handler that refers to the caller's list, which must outlive the capture.
 */
#include "WarningCapture.h"

#include <avtCallback.h>

WarningCapture::WarningCapture(std::vector<std::string>& warnings) {
  avtCallback::SetWarningHandler([&warnings](const char* text) { warnings.push_back(text); });
}

WarningCapture::~WarningCapture() {
  avtCallback::SetWarningHandler({});
}
