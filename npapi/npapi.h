// Netscape Plug-in API: basic types, constants and entry-point prototypes.
//
// The project's own declaration of the NPAPI ABI for Linux (X11), written
// from the published type layouts and numeric values.  npapi_abi_check.cpp
// holds the static assertions that pin every layout down.  Configure with
// -DNPAPI_SDK_DIR=<dir> to compile against an official SDK's headers instead.
#ifndef CORVELLE_NPAPI_NPAPI_H
#define CORVELLE_NPAPI_NPAPI_H

#include <stdint.h>

#ifndef XP_UNIX
// Set only when the build has not already defined it, so a value passed on the command line is
// kept.
#define XP_UNIX 1
#endif

// NP_VERSION_MINOR is pinned at 29 by the compile-time checks, and every NPVERS_HAS_* threshold
// below (at most 27) lies within it.
#define NP_VERSION_MAJOR 0
#define NP_VERSION_MINOR 29

// gcc 3 and later on Unix mark the "ABI-specific" variable numbers with this bit.
#define NP_ABI_MASK 0x10000000

// Mode values for the uint16_t `mode` argument of NPP_NewProcPtr.
#define NP_EMBED 1
#define NP_FULL 2

// Stream types that the plug-in writes through the `stype` out-parameter of NPP_NewStreamProcPtr.
#define NP_NORMAL 1
#define NP_SEEK 2
#define NP_ASFILE 3
#define NP_ASFILEONLY 4

// Largest unsigned value with the top bit clear: all ones, shifted left to drop the top bit, then
// shifted right to refill it with zero. With a 32-bit unsigned this is 0x7FFFFFFF, so it still
// fits the int32_t that NPP_WriteReadyProcPtr returns.
#define NP_MAXREADY (((unsigned)(~0) << 1) >> 1)

// Error codes run consecutively from 0 and fit the int16_t NPError; the checks pin the values 3, 5
// and 8.
#define NPERR_BASE 0
#define NPERR_NO_ERROR (NPERR_BASE + 0)
#define NPERR_GENERIC_ERROR (NPERR_BASE + 1)
#define NPERR_INVALID_INSTANCE_ERROR (NPERR_BASE + 2)
#define NPERR_INVALID_FUNCTABLE_ERROR (NPERR_BASE + 3)
#define NPERR_MODULE_LOAD_FAILED_ERROR (NPERR_BASE + 4)
#define NPERR_OUT_OF_MEMORY_ERROR (NPERR_BASE + 5)
#define NPERR_INVALID_PLUGIN_ERROR (NPERR_BASE + 6)
#define NPERR_INVALID_PLUGIN_DIR_ERROR (NPERR_BASE + 7)
#define NPERR_INCOMPATIBLE_VERSION_ERROR (NPERR_BASE + 8)
#define NPERR_INVALID_PARAM (NPERR_BASE + 9)
#define NPERR_INVALID_URL (NPERR_BASE + 10)
#define NPERR_FILE_NOT_FOUND (NPERR_BASE + 11)
#define NPERR_NO_DATA (NPERR_BASE + 12)
#define NPERR_STREAM_NOT_SEEKABLE (NPERR_BASE + 13)
#define NPERR_TIME_RANGE_NOT_SUPPORTED (NPERR_BASE + 14)
#define NPERR_MALFORMED_SITE (NPERR_BASE + 15)

// Reason values carried as the int16_t NPReason by the destroy-stream and URL-notify calls.
#define NPRES_BASE 0
#define NPRES_DONE (NPRES_BASE + 0)
#define NPRES_NETWORK_ERR (NPRES_BASE + 1)
#define NPRES_USER_BREAK (NPRES_BASE + 2)

// Minor-version thresholds in the same scale as NP_VERSION_MINOR; no threshold is defined for 24.
#define NPVERS_HAS_STREAMOUTPUT 8
#define NPVERS_HAS_NOTIFICATION 9
#define NPVERS_HAS_LIVECONNECT 9
#define NPVERS_HAS_WINDOWLESS 11
#define NPVERS_HAS_XPCONNECT_SCRIPTING 13
#define NPVERS_HAS_NPRUNTIME_SCRIPTING 14
#define NPVERS_HAS_FORM_VALUES 15
#define NPVERS_HAS_POPUPS_ENABLED_STATE 16
#define NPVERS_HAS_RESPONSE_HEADERS 17
#define NPVERS_HAS_NPOBJECT_ENUM 18
#define NPVERS_HAS_PLUGIN_THREAD_ASYNC_CALL 19
#define NPVERS_HAS_ALL_NETWORK_STREAMS 20
#define NPVERS_HAS_URL_AND_AUTH_INFO 21
#define NPVERS_HAS_PRIVATE_MODE 22
#define NPVERS_MACOSX_HAS_COCOA_EVENTS 23
#define NPVERS_HAS_ADVANCED_KEY_HANDLING 25
#define NPVERS_HAS_URL_REDIRECT_HANDLING 26
#define NPVERS_HAS_CLEAR_SITE_DATA 27

#ifdef __cplusplus
extern "C" {
#endif

// One byte, as pinned by the checks, and distinct from the C `bool` that the scripting runtime
// uses.
typedef unsigned char NPBool;
typedef int16_t NPError;
typedef int16_t NPReason;
typedef char* NPMIMEType;

// An instance is a pair of pointers, 16 bytes on LP64 and 8 on ILP32; NPP is a pointer to this
// pair.
typedef struct _NPP {
  void* pdata;  // plug-in private data
  void* ndata;  // browser private data
} NPP_t;
typedef NPP_t* NPP;

// LP64 offsets: pdata 0, ndata 8, url 16, end 24, lastmodified 28, notifyData 32, headers 40, for
// a size of 48. On ILP32 every field is 4 bytes wide, so the fields sit at 0 to 24 and the size is
// 28.
typedef struct _NPStream {
  void* pdata;
  void* ndata;
  const char* url;
  uint32_t end;
  uint32_t lastmodified;
  void* notifyData;
  const char* headers;
} NPStream;

// Several ranges are passed as a chain linked through `next`; `offset` is signed while `length` is
// unsigned.
typedef struct _NPByteRange {
  int32_t offset;
  uint32_t length;
  struct _NPByteRange* next;
} NPByteRange;

typedef struct _NPSavedData {
  int32_t len;
  void* buf;
} NPSavedData;

// Four uint16_t fields in top, left, bottom, right order, 8 bytes on every target checked.
typedef struct _NPRect {
  uint16_t top;
  uint16_t left;
  uint16_t bottom;
  uint16_t right;
} NPRect;

typedef void* NPRegion;  // an X11 Region

// The numbering starts at 1, so NPWindowTypeDrawable is 2, as the checks require.
typedef enum { NPWindowTypeWindow = 1, NPWindowTypeDrawable } NPWindowType;

// LP64 offsets: window 0, x 8, y 12, width 16, height 20, clipRect 24, ws_info 32, type 40. The
// size is 48 after 4 bytes of tail padding. ILP32 offsets: window 0, x 4, y 8, width 12, height
// 16, clipRect 20, ws_info 28, type 32, with a size of 36.
typedef struct _NPWindow {
  void* window;  // X11: the Window id
  int32_t x;
  int32_t y;
  uint32_t width;
  uint32_t height;
  NPRect clipRect;
  void* ws_info;  // X11: NPSetWindowCallbackStruct*
  NPWindowType type;
} NPWindow;

// The two one-byte flags are padded up to pointer alignment, giving a size of 16 on LP64 and 8 on
// ILP32.
typedef struct _NPFullPrint {
  NPBool pluginPrinted;
  NPBool printOne;
  void* platformPrint;
} NPFullPrint;

// An NPWindow followed by a pointer: 48 + 8 = 56 bytes on LP64 and 36 + 4 = 40 on ILP32.
typedef struct _NPEmbedPrint {
  NPWindow window;
  void* platformPrint;
} NPEmbedPrint;

// The union is pointer-aligned, so it starts at 8 on LP64 (4 on ILP32) after the uint16_t mode.
// Its largest member, NPEmbedPrint, makes the totals 64 and 44.
typedef struct _NPPrint {
  uint16_t mode;
  union {
    NPFullPrint fullPrint;
    NPEmbedPrint embedPrint;
  } print;
} NPPrint;

// Left incomplete; it is used only through the pointer passed to the context-menu call.
typedef struct NPMenu NPMenu;

typedef enum {
  NPCoordinateSpacePlugin = 1,
  NPCoordinateSpaceWindow,
  NPCoordinateSpaceFlippedWindow,
  NPCoordinateSpaceScreen,
  NPCoordinateSpaceFlippedScreen
} NPCoordinateSpace;

typedef enum { NPFocusNext = 0, NPFocusPrevious = 1 } NPFocusDirection;

// Values start at 501, so NPNURLVProxy is 502.
typedef enum { NPNURLVCookie = 501, NPNURLVProxy } NPNURLVariable;

// Values the browser asks the plug-in for (NPP_GetValue).
typedef enum {
  NPPVpluginNameString = 1,
  NPPVpluginDescriptionString,
  NPPVpluginWindowBool,
  NPPVpluginTransparentBool,
  NPPVjavaClass,
  NPPVpluginWindowSize,
  NPPVpluginTimerInterval,
  // OR-ed with NP_ABI_MASK: 10 | 0x10000000 gives 268435466. The next entry drops back to a plain
  // 11.
  NPPVpluginScriptableInstance = (10 | NP_ABI_MASK),
  NPPVpluginScriptableIID = 11,
  NPPVjavascriptPushCallerBool = 12,
  NPPVpluginKeepLibraryInMemory = 13,
  NPPVpluginNeedsXEmbed = 14,
  NPPVpluginScriptableNPObject = 15,
  NPPVformValue = 16,
  NPPVpluginUrlRequestsDisplayedBool = 17,
  NPPVpluginWantsAllNetworkStreams = 18,
  NPPVpluginNativeAccessibleAtkPlugId = 19,
  NPPVpluginCancelSrcStream = 20,
  NPPVsupportsAdvancedKeyHandling = 21,
  NPPVpluginUsesDOMForCursorBool = 22,
  NPPVpluginDrawingModel = 1000,
  NPPVpluginIsPlayingAudio = 4000
} NPPVariable;

// Values the plug-in asks the browser for (NPN_GetValue).
typedef enum {
  NPNVxDisplay = 1,
  NPNVxtAppContext,
  NPNVnetscapeWindow,
  NPNVjavascriptEnabledBool,
  NPNVasdEnabledBool,
  NPNVisOfflineBool,
  // Values 10 to 13 carry the ABI bit, giving 268435466 to 268435469. From 14 on, the values are
  // plain again.
  NPNVserviceManager = (10 | NP_ABI_MASK),
  NPNVDOMElement = (11 | NP_ABI_MASK),
  NPNVDOMWindow = (12 | NP_ABI_MASK),
  NPNVToolkit = (13 | NP_ABI_MASK),
  NPNVSupportsXEmbedBool = 14,
  NPNVWindowNPObject = 15,
  NPNVPluginElementNPObject = 16,
  NPNVSupportsWindowless = 17,
  NPNVprivateModeBool = 18,
  NPNVsupportsAdvancedKeyHandling = 21,
  NPNVdocumentOrigin = 22,
  NPNVCSSZoomFactor = 23,
  NPNVpluginDrawingModel = 1000,
  NPNVsupportsAsyncBitmapSurfaceBool = 2007,
  NPNVmuteAudioBool = 4000
} NPNVariable;

#ifdef __cplusplus
}
#endif

#endif  // CORVELLE_NPAPI_NPAPI_H
