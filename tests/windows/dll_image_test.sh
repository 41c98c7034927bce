#!/usr/bin/env bash
# The DLL's file is what a spooler can load on a machine that has nothing of ours.
set -euo pipefail
headers=$(x86_64-w64-mingw32-objdump -p "$1")

fail() {
  echo "$1" >&2
  exit 1
}

for mark in 'pei-x86-64' HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT 'Entry: ID: 0x000010'; do # the last: a version resource
  grep -q "$mark" <<<"$headers" || fail "The headers lack $mark"
done

exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/.*[0-9]\] //p' <<<"$headers")
[ "$exports" = InitializePrintMonitor2 ] || fail "Wrong exports: $exports"

imports=$(sed -n 's/.*DLL Name: //p' <<<"$headers")
grep -qix spoolss.dll <<<"$imports" || fail "The spooler's functions do not come from spoolss.dll"
if grep -Eivx '(advapi32|iphlpapi|kernel32|msvcrt|ntdll|ole32|setupapi|shell32|spoolss|user32|ws2_32)\.dll' <<<"$imports"; then
  fail "Those imports are not part of Windows"
fi
