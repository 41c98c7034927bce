#!/usr/bin/env bash
# Runs a command with ULVERMON_TERMINAL naming a pseudo-terminal, whose far end sends everything back in capitals.
set -euo pipefail
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
mkfifo "$folder/back"

# In a session of its own, the command and what it leaves running do not depend on the terminal.
inside="stty raw -echo && ULVERMON_TERMINAL=\$(tty) setsid --wait ${*@Q} </dev/null >$folder/output 2>&1"
status=0
SHELL=/bin/bash script --quiet --flush --return --command "$inside" /dev/null <>"$folder/back" |
  LC_ALL=C stdbuf -o0 tr a-z A-Z >"$folder/back" || status=$?
cat "$folder/output"
exit "$status"
