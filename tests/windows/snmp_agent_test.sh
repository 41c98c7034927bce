#!/usr/bin/env bash
# Runs the given command with Debian's snmpd as the printer's agent. Meant for scripts/in-test-network.
set -euo pipefail

state=$(mktemp -d)
cat >"$state/agent.conf" <<'END'
agentAddress udp:192.0.2.10:161
rocommunity vembra 192.0.2.1
sysDescr Receipt printer
END

MIBS= SNMP_PERSISTENT_DIR="$state" snmpd -f -C -c "$state/agent.conf" -I -smux -Lf "$state/log" &
agent=$!
trap 'kill "$agent"; wait "$agent"; rm -rf "$state"' EXIT

# It logs its version once it listens.
for _ in {1..100}; do
  grep -qs 'version' "$state/log" && break
  sleep 0.1
done

"$@" || { cat "$state/log"; exit 1; }
