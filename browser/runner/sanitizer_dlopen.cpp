// Linked into the runner in sanitizer builds only.
//
// QtWebKit opens NPAPI plug-ins with RTLD_DEEPBIND, and the sanitizer
// runtimes refuse to load any library that way (a deep-bound library would
// call the real malloc and friends past the sanitizer's interceptors).  This
// dlopen, exported from the runner so that it comes first in symbol lookup,
// drops the flag and hands the call on to the next dlopen (the sanitizer's).
// Without deep binding a plug-in's own symbols may lose to ones of the same
// name loaded earlier; the project's plug-in exports only its entry points.
#include <dlfcn.h>

extern "C" __attribute__((visibility("default"))) void* dlopen(const char* file, int mode) {
  using DlopenFunction = void* (*)(const char*, int);
  static const DlopenFunction next = reinterpret_cast<DlopenFunction>(dlsym(RTLD_NEXT, "dlopen"));
  if (next == nullptr) return nullptr;
  return next(file, mode & ~RTLD_DEEPBIND);
}
