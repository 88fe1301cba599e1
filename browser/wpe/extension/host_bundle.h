// The JavaScript host's scripts for the WPE extension, as one function of
// the native calls (made by browser/wpe/embed_scripts.cmake).
#ifndef CORVELLE_WPE_HOST_BUNDLE_H
#define CORVELLE_WPE_HOST_BUNDLE_H

#include <stddef.h>

namespace corvelle_wpe {

extern const char kCorvelleHostBundle[];
extern const size_t kCorvelleHostBundleLength;

}  // namespace corvelle_wpe

#endif  // CORVELLE_WPE_HOST_BUNDLE_H
