// The Corvelle host in WPE WebKit's web process: makes every
// <embed type="application/corvelle"> of a page scriptable in place with the
// installed NPAPI plug-in (libnpcorvelle.so, loaded with dlopen and driven
// through a browser function table of the extension's own), behind the
// JavaScript host that the WebAssembly build uses too.
#ifndef CORVELLE_WPE_HOST_H
#define CORVELLE_WPE_HOST_H

#include <wpe/webkit-web-extension.h>

#include <string>

namespace corvelle_wpe {

struct HostSettings {
  // The folder of libnpcorvelle.so; empty: the installed plug-ins' folder.
  std::string pluginDir;
};

// Puts the host into the page world of a frame whose window object has just
// been cleared (before the page's scripts run): plug-in detection
// (navigator.mimeTypes, navigator.plugins) on every page, and the embeds.
// The plug-in is loaded when a page first has an embed.  Never throws.
void InstallHost(JSCContext* context, const HostSettings& settings);

// Destroys the plug-in instances of the page's frames, as leaving the page
// does (their channels close).  Never throws.
void UnloadHost(WebKitWebPage* page);

}  // namespace corvelle_wpe

#endif  // CORVELLE_WPE_HOST_H
