#include "input/desktop_modules.h"

#include <dlfcn.h>

#include "base/texts.h"

namespace verdalo::input {

ModuleAnswer AskModule(const char* file, const ModuleRequest& request) {
  ModuleAnswer answer;
  // The module's own libraries stay private to it; it reaches the program's input code through
  // the symbols the program exports (cmake/desktop_module_exports.list).
  void* module = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  const auto entry = module ? reinterpret_cast<ModuleEntry>(dlsym(module, kModuleEntry)) : nullptr;
  if (!entry) {
    const char* error = dlerror();
    answer.unloadable = true;
    answer.why = base::say(base::Text::kInputModuleUnloadable, {file, error ? error : ""});
    return answer;
  }
  entry(request, answer);
  return answer;
}

}  // namespace verdalo::input
