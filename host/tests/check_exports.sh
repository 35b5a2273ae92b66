#!/bin/sh
# The plug-in library exports exactly the six entry points and each is a function:
# for an ELF library nm -D --defined-only lists them as text symbols and nothing
# else; for a Windows DLL the PE export table (objdump -p) names them and has no
# other entry, by name or ordinal alone, and no forwarder.
#   check_exports.sh LIB [OBJDUMP]
set -eu
lib="$1"
expected="ACFCanUnloadNow
ACFGetClassFactory
ACFRegisterComponent
ACFRegisterPlugin
ACFShutdown
ACFStartup"
case "$lib" in
*.dll)
  dump=$("${2:-objdump}" -p "$lib")
  actual=$(printf '%s\n' "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/^\t\[/ {print $NF}' | sort)
  entries=$(printf '%s\n' "$dump" | sed -n '/^Export Address Table --/,/^$/p' | grep -c 'Export RVA' || true)
  forwarders=$(printf '%s\n' "$dump" | grep -c 'Forwarder RVA' || true)
  if [ "$actual" != "$expected" ] || [ "$entries" -ne 6 ] || [ "$forwarders" -ne 0 ]; then
    echo "export table of $lib differs from the six entry points:"
    printf '%s\n' "$dump" | sed -n '/There is an export table/,/^PE File Base Relocations/p'
    exit 1
  fi
  ;;
*)
  actual=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sort)
  if [ "$actual" != "$expected" ]; then
    echo "exported symbols of $lib differ from the six entry points:"
    nm -D --defined-only "$lib"
    exit 1
  fi
  count=$(nm -D --defined-only "$lib" | awk '$2 == "T"' | wc -l)
  if [ "$count" -ne 6 ]; then
    echo "entry points are not all text symbols:"
    nm -D --defined-only "$lib"
    exit 1
  fi
  ;;
esac
echo "exports: the six entry points only"
