// Compile-time checks of the NPAPI declarations against the published ABI
// figures for Linux on x86_64 (LP64), x86 (ILP32) and 32-bit ARM hard-float
// (ILP32, ARM EABI).  Compiled into the plug-in, so a layout slip fails the
// build; a target without known figures fails it too.
#include <stddef.h>

#if !defined(__x86_64__) && !defined(__i386__) && !(defined(__arm__) && defined(__ARM_EABI__))
#error "no NPAPI layout figures for this target: add them to npapi_abi_check.cpp"
#endif
#if defined(__x86_64__) && !defined(__LP64__)
#error "x32 is not a supported target"
#endif

#include "npapi.h"
#include "npfunctions.h"
#include "npruntime.h"

// Picks the expected figure by pointer width: 8 bytes selects the LP64 figure, anything else the
// ILP32 one. For example, CHECK_SIZE(NPP_t, 16, 8) expects 16 on x86_64 and 8 on x86 or ARM.
#define CHECK_SIZE(T, lp64, ilp32) \
  static_assert(sizeof(T) == (sizeof(void*) == 8 ? (lp64) : (ilp32)), "size of " #T)
// Same choice for offsetof. The failure message reads like "offset of NPWindow::clipRect".
#define CHECK_OFFSET(T, f, lp64, ilp32)                                                        \
  static_assert(offsetof(T, f) == (sizeof(void*) == 8 ? (lp64) : (ilp32)), "offset of " #T ":" \
                                                                                           ":" #f)

// Scalar widths the function-table signatures rely on.
static_assert(sizeof(NPError) == 2 && sizeof(NPReason) == 2 && sizeof(NPBool) == 1, "scalars");
static_assert(NPERR_INVALID_FUNCTABLE_ERROR == 3 && NPERR_OUT_OF_MEMORY_ERROR == 5 &&
                  NPERR_INCOMPATIBLE_VERSION_ERROR == 8,
              "error codes");
static_assert(NPVariantType_Void == 0 && NPVariantType_String == 5 && NPVariantType_Object == 6,
              "variant types");
// 268435466 is 10 | NP_ABI_MASK, that is 0x10000000 (268435456) + 10.
static_assert(NPPVpluginNameString == 1 && NPPVpluginDescriptionString == 2 &&
                  NPPVpluginWindowBool == 3 && NPPVpluginScriptableInstance == 268435466 &&
                  NPPVpluginNeedsXEmbed == 14 && NPPVpluginScriptableNPObject == 15 &&
                  NPPVpluginUsesDOMForCursorBool == 22 && NPPVpluginDrawingModel == 1000 &&
                  NPPVpluginIsPlayingAudio == 4000,
              "NPPVariable values");
// 268435466 and 268435469 are 10 and 13 with the NP_ABI_MASK bit set.
static_assert(NPNVxDisplay == 1 && NPNVisOfflineBool == 6 && NPNVserviceManager == 268435466 &&
                  NPNVToolkit == 268435469 && NPNVSupportsXEmbedBool == 14 &&
                  NPNVWindowNPObject == 15 && NPNVprivateModeBool == 18 &&
                  NPNVsupportsAdvancedKeyHandling == 21 && NPNVCSSZoomFactor == 23 &&
                  NPNVsupportsAsyncBitmapSurfaceBool == 2007 && NPNVmuteAudioBool == 4000,
              "NPNVariable values");
static_assert(NPWindowTypeWindow == 1 && NPWindowTypeDrawable == 2, "window types");
static_assert(NP_CLASS_STRUCT_VERSION_CTOR == 3 && NP_VERSION_MINOR == 29, "versions");

// Two pointers: 2 × 8 on LP64 and 2 × 4 on ILP32.
CHECK_SIZE(NPP_t, 16, 8);
CHECK_SIZE(NPRect, 8, 8);
// The LP64 48 is 44 bytes of fields plus 4 bytes of tail padding after the enum; on ILP32, 36 has
// no padding.
CHECK_SIZE(NPWindow, 48, 36);
CHECK_OFFSET(NPWindow, clipRect, 24, 20);
CHECK_OFFSET(NPWindow, ws_info, 32, 28);
CHECK_OFFSET(NPWindow, type, 40, 32);
// On LP64, `end` follows three pointers at 24. The two uint32_t fields then fill 8 bytes, so
// notifyData lands aligned at 32 and headers at 40.
CHECK_SIZE(NPStream, 48, 28);
CHECK_OFFSET(NPStream, end, 24, 12);
CHECK_OFFSET(NPStream, headers, 40, 24);
CHECK_SIZE(NPSavedData, 16, 8);
// 8 bytes of mode plus padding, then the 56-byte NPEmbedPrint, gives 64; on ILP32, 4 + 40 = 44.
CHECK_SIZE(NPPrint, 64, 44);
CHECK_OFFSET(NPPrint, print, 8, 4);
CHECK_SIZE(NPFullPrint, 16, 8);
CHECK_SIZE(NPEmbedPrint, 56, 40);
// A pointer plus a uint32_t: 8 + 4 + 4 bytes of padding on LP64, and 4 + 4 on ILP32.
CHECK_SIZE(NPString, 16, 8);
CHECK_OFFSET(NPString, UTF8Length, 8, 4);
#if defined(__arm__)
// The ARM EABI aligns double to 8 bytes: the value union starts at 8.
static_assert(sizeof(NPVariant) == 16, "size of NPVariant");
// The 4-byte type enum is followed by 4 bytes of padding before the union; the 8-byte union then
// makes 16.
static_assert(offsetof(NPVariant, value) == 8, "offset of NPVariant::value");
#else
// On x86 ILP32, a double inside a struct is 4-byte aligned, so the union follows the enum at 4 and
// the size is 4 + 8 = 12. On LP64, the 16-byte NPString union starts at 8, giving 24.
CHECK_SIZE(NPVariant, 24, 12);
CHECK_OFFSET(NPVariant, value, 8, 4);
#endif
// The class pointer, then the uint32_t count padded to pointer alignment on LP64.
CHECK_SIZE(NPObject, 16, 8);
CHECK_OFFSET(NPObject, referenceCount, 8, 4);
// A uint32_t plus 12 function pointers: 8 + 12 × 8 = 104 on LP64 and 4 + 12 × 4 = 52 on ILP32. The
// n-th pointer sits at 8n or 4n, so invoke (5th) is at 40 or 20 and construct (12th) at 96 or 48.
CHECK_SIZE(NPClass, 104, 52);
CHECK_OFFSET(NPClass, allocate, 8, 4);
CHECK_OFFSET(NPClass, invoke, 40, 20);
CHECK_OFFSET(NPClass, construct, 96, 48);

// The two uint16_t header fields take 4 bytes, padded to 8 on LP64, so slot n sits at 8n on LP64
// and 4n on ILP32. For example, uagent (slot 8) is at 64 or 32 and convertpoint (slot 52) at 416
// or 208.
CHECK_OFFSET(NPNetscapeFuncs, geturl, 8, 4);
CHECK_OFFSET(NPNetscapeFuncs, uagent, 64, 32);
CHECK_OFFSET(NPNetscapeFuncs, memalloc, 72, 36);
CHECK_OFFSET(NPNetscapeFuncs, getvalue, 136, 68);
CHECK_OFFSET(NPNetscapeFuncs, getstringidentifier, 176, 88);
CHECK_OFFSET(NPNetscapeFuncs, createobject, 224, 112);
CHECK_OFFSET(NPNetscapeFuncs, evaluate, 264, 132);
CHECK_OFFSET(NPNetscapeFuncs, releasevariantvalue, 312, 156);
CHECK_OFFSET(NPNetscapeFuncs, setexception, 320, 160);
CHECK_OFFSET(NPNetscapeFuncs, enumerate, 344, 172);
CHECK_OFFSET(NPNetscapeFuncs, pluginthreadasynccall, 352, 176);
CHECK_OFFSET(NPNetscapeFuncs, construct, 360, 180);
CHECK_OFFSET(NPNetscapeFuncs, convertpoint, 416, 208);

// Same slot rule as the browser table: getsiteswithdata, slot 19, sits at 152 or 76.
CHECK_OFFSET(NPPluginFuncs, newp, 8, 4);
CHECK_OFFSET(NPPluginFuncs, urlnotify, 88, 44);
CHECK_OFFSET(NPPluginFuncs, javaClass, 96, 48);
CHECK_OFFSET(NPPluginFuncs, getvalue, 104, 52);
CHECK_OFFSET(NPPluginFuncs, setvalue, 112, 56);
CHECK_OFFSET(NPPluginFuncs, getsiteswithdata, 152, 76);

#ifndef CORVELLE_USING_NPAPI_SDK
// Our tables stop at the last slot this plug-in is built against.
CHECK_SIZE(NPNetscapeFuncs, 424, 212);
// 8 + 19 × 8 = 160 and 4 + 19 × 4 = 80. These sizes are checked only against this project's own
// tables, not an SDK's.
CHECK_SIZE(NPPluginFuncs, 160, 80);
#endif
