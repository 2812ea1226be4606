// Reading a file carried inside the executable, for the start-up of both programs.
#pragma once

#include <string>
#include <string_view>

namespace verdalo::base {

/// A program's lookup of its embedded files: copies the file at path name into out, false if absent.
using EmbeddedLookup = bool (*)(std::string_view name, std::string& out);

/// The bytes of the embedded file at path name. A missing file ends the process with the fatal
/// line missingBefore + name + missingAfter.
std::string readEmbed(EmbeddedLookup lookup, std::string_view name, std::string_view missingBefore,
                      std::string_view missingAfter);

}  // namespace verdalo::base
