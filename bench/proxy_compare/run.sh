#!/usr/bin/env bash
# Side-by-side measurement of our proxy (proxy-driver) and Debian's mitmproxy (mitmdump) on loopback,
# against the same local upstream (upstream.mjs: plain HTTP/1.1, and TLS with HTTP/2 and HTTP/1.1).
#
# Usage:  bench/proxy_compare/run.sh
# Environment:
#   PROXY_DRIVER  proxy-driver binary (default: build/bench/bench/proxy-driver/proxy-driver, built
#                 with CMake RelWithDebInfo when missing)
#   HANDSHAKE_LOAD  handshake-load binary (default: beside the driver's folder, built when missing)
#   SECONDS_PER_RUN  length of each throughput run (default 3)
#   WORKERS, CONNS   load client threads and connections per thread (default 4 and 8)
#   H2_CONNS         HTTP/2 connections per thread, each with 32 streams in flight (default 2)
#   IDLE_CONNS       connections held open for the per-connection memory figure (default 500)
#   OURS_THREADS     I/O threads (event loops) of our proxy (default: one per core, as the program
#                    has; mitmproxy runs on one thread whatever the machine has)
#
# Scenarios, each measured for both proxies: plain HTTP through the proxy; intercepted HTTPS over
# HTTP/1.1 keep-alive; intercepted HTTP/2 with 32 concurrent streams per connection; new
# CONNECT+TLS handshakes (driven by handshake-load, a native client, WORKERS x CONNS threads).
# Each prints requests per second and the p50/p99 latency a single
# sequential connection sees minus the latency of the same connection made straight to the upstream
# ("added"). Leaves are cached (a warm-up run precedes every measurement). Then our idle RSS and the
# RSS each idle connection adds (bare TCP, and intercepted TLS after one request), read from /proc.
# Since the load client and upstream share the machine, each proxy's CPU time per request (from
# /proc/PID/stat) is printed as well: the throughput ratio cannot exceed what the client reaches
# straight to the upstream ("direct"), the CPU ratio has no such ceiling.
# Targets: 20x mitmproxy's throughput in each scenario, added p50 under 1 ms for intercepted
# requests, idle RSS under 30 MB, under 100 KB per idle connection.
#
# Only 127.0.0.1 is used. Not part of `make test`: it measures, it does not check.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
here=$root/bench/proxy_compare
run_seconds=${SECONDS_PER_RUN:-3}
workers=${WORKERS:-4}
conns=${CONNS:-8}
h2_conns=${H2_CONNS:-2}
idle_conns=${IDLE_CONNS:-500}
cores=$(nproc)
ours_threads=${OURS_THREADS:-$cores}
latency_seconds=1.5
h2_streams=32

missing=()
command -v mitmdump >/dev/null || missing+=(mitmproxy)
command -v node >/dev/null || missing+=(nodejs)
command -v openssl >/dev/null || missing+=(openssl)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing ${missing[*]}" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" >/dev/null
fi

driver=${PROXY_DRIVER:-$root/build/bench/bench/proxy-driver/proxy-driver}
handshake_load=${HANDSHAKE_LOAD:-$(dirname "$driver")/../handshake-load/handshake-load}
if [ ! -x "$driver" ] || [ ! -x "$handshake_load" ]; then
  echo "building proxy-driver and handshake-load in build/bench" >&2
  cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$root/build/bench" -j "${JOBS:-4}" --target proxy-driver handshake-load >/dev/null
  [ -x "$driver" ] || driver=$root/build/bench/bench/proxy-driver/proxy-driver
  [ -x "$handshake_load" ] || handshake_load=$root/build/bench/bench/handshake-load/handshake-load
fi

work=$(mktemp -d /tmp/proxy-compare.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Certificates: an upstream CA and its "localhost" leaf; one proxy CA (P-256) for both proxies.
make_ca() {
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$work/$1.key" -out "$work/$1.pem" 2>/dev/null
}
make_ca upstream-ca "Bench Upstream CA"
make_ca proxy-ca "Bench Proxy CA"
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=localhost" \
  -keyout "$work/upstream.key" -out "$work/upstream.csr" 2>/dev/null
openssl x509 -req -in "$work/upstream.csr" -CA "$work/upstream-ca.pem" -CAkey "$work/upstream-ca.key" \
  -CAcreateserial -days 2 -out "$work/upstream.pem" \
  -extfile <(printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n') 2>/dev/null
mkdir -p "$work/mitm"
cat "$work/proxy-ca.key" "$work/proxy-ca.pem" >"$work/mitm/mitmproxy-ca.pem"
cp "$work/proxy-ca.pem" "$work/mitm/mitmproxy-ca-cert.pem"

free_port() {
  node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'
}

# Waits (at most 15 s) until something accepts on 127.0.0.1:$1.
wait_for_port() {
  for _ in $(seq 1 150); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "nothing listens on port $1" >&2
  return 1
}

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

# Stops the run when a proxy has ended (a crash must not pass for a slow scenario).
require_alive() {  # pid name log what
  if ! kill -0 "$1" 2>/dev/null; then
    local status=0
    wait "$1" 2>/dev/null || status=$?
    echo "$2 ended (status $status) during $4; the end of its log:" >&2
    tail -n 20 "$3" >&2
    exit 1
  fi
}

# Waits (at most $2 s) for a first line in file $1 and prints it.
first_line() {
  for _ in $(seq 1 $(($2 * 10))); do
    if [ -s "$1" ] && grep -q . "$1"; then head -n 1 "$1"; return 0; fi
    sleep 0.1
  done
  return 1
}

# Upstream.
node "$here/upstream.mjs" --cert "$work/upstream.pem" --key "$work/upstream.key" --processes 3 \
  >"$work/upstream.out" 2>"$work/upstream.log" &
pids+=("$!")
ports=$(first_line "$work/upstream.out" 15) || { cat "$work/upstream.log" >&2; exit 1; }
plain_port=$(node -e "console.log(JSON.parse(process.argv[1]).plain)" "$ports")
tls_port=$(node -e "console.log(JSON.parse(process.argv[1]).tls)" "$ports")
# Our proxy: no configuration file, so every request is captured (debug on, safe mode off).
ours_port=$(free_port)
"$driver" --port "$ours_port" --ca-cert "$work/proxy-ca.pem" --ca-key "$work/proxy-ca.key" \
  --upstream-ca "$work/upstream-ca.pem" --threads "$ours_threads" >/dev/null 2>"$work/ours.log" &
ours_pid=$!
pids+=("$ours_pid")
wait_for_port "$ours_port"

# mitmproxy with the same CA, trusting the upstream CA, creating leaves without asking the upstream
# first (as ours does).
mitm_port=$(free_port)
mitmdump -q --listen-host 127.0.0.1 --listen-port "$mitm_port" --set confdir="$work/mitm" \
  --set ssl_verify_upstream_trusted_ca="$work/upstream-ca.pem" --set connection_strategy=lazy \
  >"$work/mitm.log" 2>&1 &
mitm_pid=$!
pids+=("$mitm_pid")
wait_for_port "$mitm_port"

# New handshakes are driven by the native client (handshake-load, one blocking connection per
# thread): the JavaScript client spends more CPU on its side of a handshake than our proxy does on
# its own, which would cap the figure. The other scenarios use load.mjs.
handshakes() {
  local -A option=()
  while [ $# -ge 2 ]; do option[$1]=$2; shift 2; done
  "$handshake_load" --proxy "${option[--proxy]}" --upstream "${option[--upstream]}" --ca "${option[--ca]}" \
    --seconds "${option[--seconds]:-3}" --threads $((${option[--workers]:-1} * ${option[--conns]:-1}))
}
load() {
  if [ "$2" = handshake ]; then handshakes "$@"; else node "$here/load.mjs" "$@"; fi
}
field() { node -e "const v=JSON.parse(process.argv[1])[process.argv[2]];console.log(v===null?'-':v)" "$1" "$2"; }
check_errors() {
  local errors
  errors=$(field "$2" errors)
  if [ "$errors" != 0 ]; then echo "  ($1: $errors failed requests, first: $(field "$2" first_error))"; fi
}

# Memory first, while our proxy is fresh.
sleep 0.5
idle_rss=$(rss_kb "$ours_pid")
memory_per_connection() {
  local kind=$1 before after holder line
  before=$(rss_kb "$ours_pid")
  node "$here/load.mjs" --scenario "idle-$kind" --proxy "127.0.0.1:$ours_port" --upstream "localhost:$tls_port" \
    --ca "$work/proxy-ca.pem" --conns "$idle_conns" --seconds 60 >"$work/hold-$kind.out" 2>&1 &
  holder=$!
  line=$(first_line "$work/hold-$kind.out" 60) || true
  if [ "$line" = ready ]; then
    sleep 0.5
    after=$(rss_kb "$ours_pid")
    echo $(((after - before) * 1024 / idle_conns))
  else
    echo "idle $kind connections could not be opened: $line" >&2
    echo "-"
  fi
  kill "$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
}
per_tcp=$(memory_per_connection tcp)
require_alive "$ours_pid" "our proxy" "$work/ours.log" "idle TCP connections"
sleep 0.5
per_tls=$(memory_per_connection tls)
require_alive "$ours_pid" "our proxy" "$work/ours.log" "idle TLS connections"

declare -A result
# User plus system CPU time of a process, in clock ticks (the comm field of these two has no spaces).
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
measure() {  # name scenario upstream-port proxy-port(or "") ca extra...
  local name=$1 scenario=$2 port=$3 proxy=$4 ca=$5
  shift 5
  local via=()
  [ -n "$proxy" ] && via=(--proxy "127.0.0.1:$proxy")
  # Arguments given later win: the scenario's own ("$@") override the defaults, not the latency run's.
  local common=(--scenario "$scenario" --upstream "localhost:$port" --ca "$ca" "${via[@]}")
  # Warm-up: connections, pools and leaves.
  load "${common[@]}" --seconds 0.5 --workers 1 --conns 2 "$@" >/dev/null
  local cpu_before=0
  [ -n "$measured_pid" ] && require_alive "$measured_pid" "$measured_name" "$work/$measured_name.log" "$name warm-up"
  [ -n "$measured_pid" ] && cpu_before=$(cpu_ticks "$measured_pid")
  result[$name.load]=$(load "${common[@]}" --seconds "$run_seconds" --workers "$workers" --conns "$conns" "$@")
  [ -n "$measured_pid" ] && require_alive "$measured_pid" "$measured_name" "$work/$measured_name.log" "$name"
  if [ -n "$measured_pid" ]; then
    result[$name.cpu_us]=$(awk -v ticks="$(($(cpu_ticks "$measured_pid") - cpu_before))" -v hz="$(getconf CLK_TCK)" \
      -v n="$(field "${result[$name.load]}" requests)" 'BEGIN { if (n > 0) printf "%.0f", ticks * 1e6 / hz / n; else print "-" }')
  fi
  result[$name.single]=$(load "${common[@]}" "$@" --seconds "$latency_seconds" --workers 1 --conns 1 --streams 1)
}

for target in direct ours mitm; do
  case $target in
    direct) proxy="" ca=$work/upstream-ca.pem measured_pid="" measured_name="" ;;
    ours) proxy=$ours_port ca=$work/proxy-ca.pem measured_pid=$ours_pid measured_name=ours ;;
    mitm) proxy=$mitm_port ca=$work/proxy-ca.pem measured_pid=$mitm_pid measured_name=mitm ;;
  esac
  echo "measuring $target" >&2
  measure "$target.plain" plain "$plain_port" "$proxy" "$ca"
  measure "$target.h1" h1 "$tls_port" "$proxy" "$ca"
  measure "$target.h2" h2 "$tls_port" "$proxy" "$ca" --streams "$h2_streams" --conns "$h2_conns"
  if [ -n "$proxy" ]; then measure "$target.handshake" handshake "$tls_port" "$proxy" "$ca"; fi
done
mitm_idle_rss=$(rss_kb "$mitm_pid")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1fx", a / b; else print "-" }'; }
added() { awk -v a="$1" -v b="$2" 'BEGIN { if (a != "-" && b != "-") printf "%.3f", a - b; else print "-" }'; }
verdict() { awk -v v="$1" -v limit="$2" 'BEGIN { if (v == "-") print "?"; else if (v + 0 < limit) print "met"; else print "MISSED" }'; }

echo
echo "Proxy comparison on loopback (load: $workers threads x $conns connections, HTTP/2 $workers x $h2_conns"
echo "connections x $h2_streams streams, ${run_seconds}s per run;"
echo "latency: one sequential connection for ${latency_seconds}s, minus the same straight to the upstream;"
echo "our proxy on $ours_threads I/O threads of the $cores cores)"
printf '%-28s %11s %11s %11s %7s %6s %22s %22s\n' scenario "direct r/s" "ours r/s" "mitm r/s" ratio "20x" \
  "ours added p50/p99 ms" "mitm added p50/p99 ms"
for scenario in plain h1 h2 handshake; do
  case $scenario in
    plain) label="plain HTTP/1.1" ;;
    h1) label="intercepted HTTPS HTTP/1.1" ;;
    h2) label="intercepted HTTP/2 x$h2_streams" ;;
    handshake) label="CONNECT+TLS handshakes" ;;
  esac
  ours_rps=$(field "${result[ours.$scenario.load]}" rps)
  mitm_rps=$(field "${result[mitm.$scenario.load]}" rps)
  times=$(ratio "$ours_rps" "$mitm_rps")
  meets=$(awk -v a="$ours_rps" -v b="$mitm_rps" 'BEGIN { print (b > 0 && a >= 20 * b) ? "met" : "MISSED" }')
  if [ "$scenario" = handshake ]; then
    base50=0 base99=0
  else
    base50=$(field "${result[direct.$scenario.single]}" p50_ms)
    base99=$(field "${result[direct.$scenario.single]}" p99_ms)
  fi
  ours_lat="$(added "$(field "${result[ours.$scenario.single]}" p50_ms)" "$base50")/$(added "$(field "${result[ours.$scenario.single]}" p99_ms)" "$base99")"
  mitm_lat="$(added "$(field "${result[mitm.$scenario.single]}" p50_ms)" "$base50")/$(added "$(field "${result[mitm.$scenario.single]}" p99_ms)" "$base99")"
  direct_rps=-
  [ "$scenario" = handshake ] || direct_rps=$(field "${result[direct.$scenario.load]}" rps)
  printf '%-28s %11s %11s %11s %7s %6s %22s %22s\n' "$label" "$direct_rps" "$ours_rps" "$mitm_rps" "$times" "$meets" \
    "$ours_lat" "$mitm_lat"
  check_errors "ours $scenario" "${result[ours.$scenario.load]}"
  check_errors "mitm $scenario" "${result[mitm.$scenario.load]}"
done
echo "(direct: the same load straight to the upstream, the ceiling of this client and upstream;"
echo " handshake latency is the whole CONNECT + TLS handshake, not an added figure)"
for scenario in h1 h2; do
  ours_p50=$(added "$(field "${result[ours.$scenario.single]}" p50_ms)" "$(field "${result[direct.$scenario.single]}" p50_ms)")
  echo "added p50 < 1 ms, intercepted $scenario with a cached leaf: $(verdict "$ours_p50" 1) ($ours_p50 ms)"
done
echo
echo "Proxy CPU time per request during the load runs (far less sensitive than req/s to how busy this machine is)"
printf '%-28s %14s %14s %8s\n' scenario "ours CPU us" "mitm CPU us" ratio
for scenario in plain h1 h2 handshake; do
  ours_cpu=${result[ours.$scenario.cpu_us]}
  mitm_cpu=${result[mitm.$scenario.cpu_us]}
  printf '%-28s %14s %14s %8s\n' "$scenario" "$ours_cpu" "$mitm_cpu" "$(ratio "$mitm_cpu" "$ours_cpu")"
done
echo
echo "our idle RSS: $((idle_rss / 1024)) MB ($idle_rss KB): $(verdict "$idle_rss" 30720) (mitmdump after the runs: $((mitm_idle_rss / 1024)) MB)"
echo "RSS per idle connection ($idle_conns held), bare TCP: $per_tcp bytes: $(verdict "$per_tcp" 102400)"
echo "RSS per idle connection ($idle_conns held), intercepted TLS after one request: $per_tls bytes: $(verdict "$per_tls" 102400)"
