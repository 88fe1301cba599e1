#!/bin/sh
# Checks the plug-in library's dynamic symbol table: it exports the NPAPI
# entry points and instance callbacks and nothing else, defines nothing of
# the service library libQor, and needs libQor as a separate shared library
# found through a search path that LD_LIBRARY_PATH can override.
# Usage: check_exports.sh <library> [nm] [readelf]
set -eu
lib="$1"
nm="${2:-nm}"
readelf="${3:-readelf}"

expected="NP_GetMIMEDescription NP_GetValue NP_Initialize NP_Shutdown
NPP_Initialize NPP_Shutdown NPP_New NPP_Destroy NPP_SetWindow NPP_NewStream
NPP_WriteReady NPP_Write NPP_DestroyStream NPP_StreamAsFile NPP_Print
NPP_HandleEvent NPP_URLNotify NPP_GetValue NPP_SetValue NPP_GetScriptableInstance"

defined="$("$nm" -D --defined-only "$lib" | awk '{ print $NF }' | sort -u)"
status=0

for symbol in $expected; do
  if ! printf '%s\n' "$defined" | grep -qx "$symbol"; then
    echo "not exported: $symbol"
    status=1
  fi
done

for symbol in $defined; do
  case " $(echo $expected) " in *" $symbol "*) continue ;; esac
  case "$symbol" in
    # Linker-defined section markers.
    _init | _fini | _edata | _end | __bss_start) continue ;;
  esac
  echo "exported, but not an entry point: $symbol"
  status=1
done

if "$nm" -D -C --defined-only "$lib" | grep -q 'qor::'; then
  echo "defines symbols of libQor:"
  "$nm" -D -C --defined-only "$lib" | grep 'qor::'
  status=1
fi

if ! "$readelf" -d "$lib" | grep NEEDED | grep -q '\[libQor\.so'; then
  echo "does not need libQor as a shared library"
  status=1
fi
if "$readelf" -d "$lib" | grep -q '(RPATH)'; then
  echo "has a DT_RPATH, which LD_LIBRARY_PATH cannot override (link with --enable-new-dtags)"
  status=1
fi
if ! "$nm" -D -C --undefined-only "$lib" | grep -q 'qor::CQorPluginWrapper::Open'; then
  echo "does not take CQorPluginWrapper::Open from libQor"
  status=1
fi

[ "$status" -eq 0 ] && echo "exports of $lib: OK"
exit "$status"
