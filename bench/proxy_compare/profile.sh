#!/usr/bin/env bash
# Where our proxy's CPU time goes in one scenario of the comparison: runs the upstream and one
# proxy-driver, warms up, then samples the driver with `perf record` (cpu-clock, DWARF call graphs)
# during a load run of load.mjs or handshake-load, and prints the functions by their own time and by
# time including callees.
#
# Usage:  bench/proxy_compare/profile.sh SCENARIO [MODE]
#   SCENARIO  plain | h1 | h2 | handshake
#   MODE      captured (default: no configuration, every request captured) | uncaptured (debug off,
#             no rule; plain HTTP with bypass on)
# Environment: PROXY_DRIVER, HANDSHAKE_LOAD, SECONDS_PER_RUN (default 3), WORKERS, CONNS, H2_CONNS as
# for run.sh; OURS_THREADS (--threads, default: self-sized); PERF_OUT (keep perf.data there);
# TOP (rows printed, default 40).
# Only 127.0.0.1 is used. Needs linux-perf (Debian's package, installed when missing).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
here=$root/bench/proxy_compare
scenario=${1:?scenario: plain, h1, h2 or handshake}
mode=${2:-captured}
run_seconds=${SECONDS_PER_RUN:-3}
workers=${WORKERS:-4}
conns=${CONNS:-8}
h2_conns=${H2_CONNS:-2}
top=${TOP:-40}

command -v perf >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y linux-perf >/dev/null
driver=${PROXY_DRIVER:-$root/build/bench/bench/proxy-driver/proxy-driver}
handshake_load=${HANDSHAKE_LOAD:-$(dirname "$driver")/../handshake-load/handshake-load}
if [ ! -x "$driver" ] || [ ! -x "$handshake_load" ]; then
  cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$root/build/bench" -j "${JOBS:-4}" --target proxy-driver handshake-load >/dev/null
fi

source "$here/common.sh"
make_ca upstream-ca "Bench Upstream CA"
make_ca proxy-ca "Bench Proxy CA"
make_leaf upstream upstream-ca

start_upstream 3

port=$(free_port)
args=(--port "$port" --ca-cert "$work/proxy-ca.pem" --ca-key "$work/proxy-ca.key" --upstream-ca "$work/upstream-ca.pem")
[ -n "${OURS_THREADS:-}" ] && args+=(--threads "$OURS_THREADS")
if [ "$mode" = uncaptured ]; then
  if [ "$scenario" = plain ]; then config="{\"port\":$port,\"host\":\"127.0.0.1\",\"bypass\":true}"; else
    config="{\"port\":$port,\"host\":\"127.0.0.1\",\"safeMode\":false,\"debug\":false}"; fi
  printf '%s' "$config" >"$work/config.json"
  args+=(--config "$work/config.json")
fi
"$driver" "${args[@]}" >/dev/null 2>"$work/ours.log" &
driver_pid=$!
pids+=("$driver_pid")
wait_for_port "$port"

origin=$plain_port
[ "$scenario" = plain ] || origin=$tls_port
load() {  # seconds workers conns
  if [ "$scenario" = handshake ]; then
    "$handshake_load" --proxy "127.0.0.1:$port" --upstream "localhost:$origin" --ca "$work/proxy-ca.pem" \
      --seconds "$1" --threads $(($2 * $3))
  elif [ "$scenario" = h2 ]; then
    node "$here/load.mjs" --scenario h2 --proxy "127.0.0.1:$port" --upstream "localhost:$origin" \
      --ca "$work/proxy-ca.pem" --seconds "$1" --workers "$2" --conns "$h2_conns" --streams 32
  else
    node "$here/load.mjs" --scenario "$scenario" --proxy "127.0.0.1:$port" --upstream "localhost:$origin" \
      --ca "$work/proxy-ca.pem" --seconds "$1" --workers "$2" --conns "$3"
  fi
}
load 0.5 1 2 >/dev/null
data=${PERF_OUT:-$work/perf.data}
perf record -e cpu-clock -F 499 --call-graph dwarf,16384 -o "$data" -p "$driver_pid" 2>"$work/perf.log" &
perf_pid=$!
sleep 0.3
echo "load: $(load "$run_seconds" "$workers" "$conns")"
kill -INT "$perf_pid"
wait "$perf_pid" || true
echo
echo "By own time ($scenario, $mode):"
perf report -i "$data" --no-children --sort symbol --stdio -g none --percent-limit 0.3 2>/dev/null |
  grep -v '^#' | grep -v '^$' | head -n "$top"
echo
echo "Including callees:"
perf report -i "$data" --children --sort symbol --stdio -g none --percent-limit 2 2>/dev/null |
  grep -v '^#' | grep -v '^$' | head -n "$top"
