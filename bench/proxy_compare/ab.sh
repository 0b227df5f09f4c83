#!/usr/bin/env bash
# Two builds of proxy-driver measured against each other, alternating, several rounds each: CPU time
# per request (from /proc) in each round and the median of each build. On a shared machine one run's
# figures move by a third; alternating rounds and medians tell a change's effect apart from that.
#
# Usage:  bench/proxy_compare/ab.sh DRIVER_A DRIVER_B [SCENARIO] [MODE]
#   SCENARIO  plain (default) | h1 | h2
#   MODE      captured (default: no configuration, every request captured) | uncaptured (debug off, no
#             rule; plain HTTP with bypass on)
# Environment: ROUNDS (default 5), SECONDS_PER_RUN (default 3), WORKERS, CONNS, H2_CONNS as for run.sh;
# PROXY_CPUS (default 0,1) pins both drivers, the load client and upstream get the other CPUs.
# Only 127.0.0.1 is used. Not part of `make test`.
set -euo pipefail
cd "$(dirname "$0")/../.."
here=$PWD/bench/proxy_compare
driver_a=${1:?first proxy-driver}
driver_b=${2:?second proxy-driver}
scenario=${3:-plain}
mode=${4:-captured}
rounds=${ROUNDS:-5}
run_seconds=${SECONDS_PER_RUN:-3}
workers=${WORKERS:-4}
conns=${CONNS:-8}
h2_conns=${H2_CONNS:-2}
proxy_cpus=${PROXY_CPUS:-0,1}
cores=$(nproc --all)
rest=()
for ((cpu = 0; cpu < cores; ++cpu)); do [[ ",$proxy_cpus," == *",$cpu,"* ]] || rest+=("$cpu"); done
client_cpus=$(IFS=,; echo "${rest[*]}")

source "$here/common.sh"
make_ca upstream-ca "Bench Upstream CA"
make_ca proxy-ca "Bench Proxy CA"
make_leaf upstream upstream-ca
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

start_upstream 3 taskset -c "$client_cpus"
origin=$tls_port
[ "$scenario" = plain ] && origin=$plain_port

start_driver() {  # binary -> "pid port"
  local port config args
  port=$(free_port)
  args=(--port "$port" --ca-cert "$work/proxy-ca.pem" --ca-key "$work/proxy-ca.key" --upstream-ca "$work/upstream-ca.pem")
  if [ "$mode" = uncaptured ]; then
    config="{\"port\":$port,\"host\":\"127.0.0.1\",\"safeMode\":false,\"debug\":false}"
    [ "$scenario" = plain ] && config="{\"port\":$port,\"host\":\"127.0.0.1\",\"bypass\":true}"
    printf '%s' "$config" >"$work/config-$port.json"
    args+=(--config "$work/config-$port.json")
  fi
  taskset -c "$proxy_cpus" "$1" "${args[@]}" >/dev/null 2>"$work/driver-$port.log" &
  pids+=("$!")
  wait_for_port "$port" >&2
  echo "$! $port"
}
read -r pid_a port_a < <(start_driver "$driver_a")
read -r pid_b port_b < <(start_driver "$driver_b")
pids+=("$pid_a" "$pid_b")  # started in a subshell, whose list of pids went with it

load() {  # port seconds -> requests
  local extra=(--workers "$workers" --conns "$conns")
  [ "$scenario" = h2 ] && extra=(--workers "$workers" --conns "$h2_conns" --streams 32)
  taskset -c "$client_cpus" node "$here/load.mjs" --scenario "$scenario" --proxy "127.0.0.1:$1" \
    --upstream "localhost:$origin" --ca "$work/proxy-ca.pem" --seconds "$2" "${extra[@]}" |
    node -e 'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>{const r=JSON.parse(s);if(r.errors)process.exit(1);console.log(r.requests)})'
}
measure() {  # pid port -> CPU microseconds per request
  local before after requests
  before=$(cpu_ticks "$1")
  requests=$(load "$2" "$run_seconds")
  after=$(cpu_ticks "$1")
  awk -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" -v n="$requests" 'BEGIN {printf "%.1f", t / hz * 1e6 / n}'
}
load "$port_a" 1 >/dev/null
load "$port_b" 1 >/dev/null
a_values=()
b_values=()
echo "$scenario, $mode: CPU µs per request, A = $driver_a, B = $driver_b"
for round in $(seq 1 "$rounds"); do
  # Alternate which build goes first, so that neither always meets the same moment of the machine.
  if ((round % 2)); then a=$(measure "$pid_a" "$port_a"); b=$(measure "$pid_b" "$port_b"); else
    b=$(measure "$pid_b" "$port_b"); a=$(measure "$pid_a" "$port_a"); fi
  a_values+=("$a")
  b_values+=("$b")
  echo "round $round: A $a  B $b"
done
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
ma=$(median "${a_values[@]}")
mb=$(median "${b_values[@]}")
awk -v a="$ma" -v b="$mb" 'BEGIN {printf "median: A %.1f  B %.1f  B/A %.2fx\n", a, b, b / a}'
