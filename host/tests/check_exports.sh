#!/bin/sh
# The plug-in library exports exactly the six entry points: nm -D --defined-only
# lists them and no other symbol.
set -eu
lib="$1"
expected="ACFCanUnloadNow
ACFGetClassFactory
ACFRegisterComponent
ACFRegisterPlugin
ACFShutdown
ACFStartup"
actual=$(nm -D --defined-only "$lib" | awk '{print $NF}' | sort)
if [ "$actual" != "$expected" ]; then
  echo "exported symbols of $lib differ from the six entry points:"
  nm -D --defined-only "$lib"
  exit 1
fi
# Each is a function in the text section.
count=$(nm -D --defined-only "$lib" | awk '$2 == "T"' | wc -l)
if [ "$count" -ne 6 ]; then
  echo "entry points are not all text symbols:"
  nm -D --defined-only "$lib"
  exit 1
fi
echo "exports: the six entry points only"
