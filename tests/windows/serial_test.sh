#!/usr/bin/env bash
# Runs a program under Wine with a pseudo-terminal as the device behind COM7. Its far end sends everything back in
# capitals.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
wine="$root/scripts/wine"

"$wine" cmd /c exit # makes the prefix
device="$root/build/wine/dosdevices/non_spooled_com7"
folder=$(mktemp -d)
trap 'rm -rf "$folder" "$device"' EXIT
mkfifo "$folder/back"

# In a session of its own, Wine's server does not end with the terminal.
inside="stty raw -echo && ln -sf \$(tty) ${device@Q} && setsid --wait ${wine@Q} ${*@Q} </dev/null >${folder@Q}/out 2>&1"
status=0
# shellcheck disable=SC2094 # the loop through the pipe is the far end
SHELL=/bin/bash script --quiet --flush --return --command "$inside" /dev/null <>"$folder/back" |
  LC_ALL=C stdbuf -o0 tr '[:lower:]' '[:upper:]' >"$folder/back" || status=$?
cat "$folder/out"
exit "$status"
