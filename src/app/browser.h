// Opening the host page in the PC's default browser.
#pragma once

#include <string>

namespace verdalo::app {

/// Starts the system's URL opener, detached, without stdio; never waited for, failures silent.
void openBrowser(const std::string& url);

/// Whether OVELIN_NO_OPEN asks to keep the browser closed (exactly "1").
bool browserDisabled(const char* noOpenValue);

}  // namespace verdalo::app
