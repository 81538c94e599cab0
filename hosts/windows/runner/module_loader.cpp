/*
 * Opens a module with the platform's own loader and looks up mexFunction by name; the module stays
 * loaded, since the returned pointer leads into it.
 */
#include "module_loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

MexEntry load_entry(const char* path, std::string& error) {
#if defined(_WIN32)
  HMODULE module = LoadLibraryA(path);
  if (!module) {
    error = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return nullptr;
  }
  MexEntry entry = reinterpret_cast<MexEntry>(reinterpret_cast<void*>(GetProcAddress(module, "mexFunction")));
#else
  // RTLD_NOW binds every function at load, so a missing symbol is reported here.
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    error = dlerror();
    return nullptr;
  }
  MexEntry entry = reinterpret_cast<MexEntry>(dlsym(module, "mexFunction"));
#endif
  if (!entry) error = "the module has no mexFunction";
  return entry;
}
