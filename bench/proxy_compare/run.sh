#!/usr/bin/env bash
# Side-by-side measurement of our proxy (proxy-driver), Debian's mitmproxy (mitmdump) and Debian's
# nginx on loopback, against the same local upstream (upstream.mjs: plain HTTP/1.1, and TLS with
# HTTP/2 and HTTP/1.1).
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
#   PROXY_CPUS       CPU list (taskset -c form, e.g. 0,1) the proxies are pinned to; the load client
#                    and the upstream then run on the other CPUs. Default: nothing pinned.
#   OURS_THREADS     event loops of our proxy (--threads); default: the proxy sizes itself from the
#                    CPUs it may use, as the program does
#   ALSO_THREADS     when set, a second instance of our proxy with --threads ALSO_THREADS is measured
#                    too (every request captured), to compare with the self-sized one
#   NGINX_WORKERS    nginx's worker_processes (default: as many as our proxy has event loops)
#   SCENARIOS        the scenarios measured, of "plain h1 h2 handshake" (the default: all)
#   BASELINE_DRIVER  another build of proxy-driver, measured in the same run as "base" (every request
#                    captured) and "base uncapt" (none captured), to see a change's effect side by side
#
# Proxies measured: ours with every request captured (no configuration: debug on, safe mode off);
# ours with no request captured ("uncaptured": intercepted requests with debug off and no rule, plain
# HTTP with bypass on, since plain requests are otherwise always recorded); nginx as a reverse proxy
# (plain: HTTP/1.1 keep-alive to the upstream; TLS: terminating TLS, HTTP/1.1 or HTTP/2 towards the
# client, keep-alive TLS to the upstream), the reference for forwarding; mitmproxy (one thread whatever
# the machine has). nginx is addressed as the origin itself, the others as proxies.
#
# Scenarios: plain HTTP; intercepted HTTPS over HTTP/1.1 keep-alive; intercepted HTTP/2 with 32
# concurrent streams per connection; new CONNECT+TLS handshakes (for nginx: new TLS handshakes),
# driven by handshake-load, a native client, WORKERS x CONNS threads. Each prints requests per second
# and the p50/p99 latency a single sequential connection sees minus the latency of the same connection
# made straight to the upstream ("added"). Leaves are cached (a warm-up run precedes every
# measurement). Since the load client and upstream share the machine, each proxy's CPU time per
# request (from /proc/PID/stat, nginx's workers included) is printed as well: the throughput ratio
# cannot exceed what the client reaches straight to the upstream ("direct"), the CPU ratio has no such
# ceiling. The entries that our capturing proxy printed during each load run are counted and checked
# for order per connection (check_entries.mjs). Then our idle RSS and the RSS each idle connection adds
# (bare TCP, and intercepted TLS after one request), read from /proc.
# Targets: CPU per request at most 1/20 of mitmproxy's in each scenario; uncaptured plain forwarding
# within 1.25x of nginx's CPU per request, captured requests within 2x, uncaptured intercepted HTTPS
# keep-alive within 1.5x of the TLS-terminating nginx; every captured entry printed, in order per
# connection; added p50 under 1 ms for intercepted requests; idle RSS under 30 MB, under 100 KB per
# idle connection; with ALSO_THREADS, the self-sized proxy's throughput at least the fixed one's.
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
cores=$(nproc --all)
proxy_cpus=${PROXY_CPUS:-}
ours_threads=${OURS_THREADS:-}
also_threads=${ALSO_THREADS:-}
scenarios=" ${SCENARIOS:-plain h1 h2 handshake} "
baseline_driver=${BASELINE_DRIVER:-}
for scenario in $scenarios; do
  case $scenario in plain | h1 | h2 | handshake) ;; *) echo "unknown scenario $scenario" >&2; exit 2 ;; esac
done
wants() { [[ $scenarios == *" $1 "* ]]; }
latency_seconds=1.5
h2_streams=32

missing=()
command -v mitmdump >/dev/null || missing+=(mitmproxy)
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || missing+=(nginx)
command -v node >/dev/null || missing+=(nodejs)
command -v openssl >/dev/null || missing+=(openssl)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing ${missing[*]}" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" >/dev/null
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

driver=${PROXY_DRIVER:-$root/build/bench/bench/proxy-driver/proxy-driver}
handshake_load=${HANDSHAKE_LOAD:-$(dirname "$driver")/../handshake-load/handshake-load}
if [ ! -x "$driver" ] || [ ! -x "$handshake_load" ]; then
  echo "building proxy-driver and handshake-load in build/bench" >&2
  cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$root/build/bench" -j "${JOBS:-4}" --target proxy-driver handshake-load >/dev/null
  [ -x "$driver" ] || driver=$root/build/bench/bench/proxy-driver/proxy-driver
  [ -x "$handshake_load" ] || handshake_load=$root/build/bench/bench/handshake-load/handshake-load
fi

# CPU placement: the proxies on PROXY_CPUS, everything else on the rest.
expand_cpus() {  # "0,2-4" -> "0 2 3 4"
  local part out=()
  for part in ${1//,/ }; do
    if [[ $part == *-* ]]; then out+=($(seq "${part%-*}" "${part#*-}")); else out+=("$part"); fi
  done
  echo "${out[@]}"
}
pin_proxy=()
pin_client=()
if [ -n "$proxy_cpus" ]; then
  pinned=" $(expand_cpus "$proxy_cpus") "
  rest=()
  for ((cpu = 0; cpu < cores; ++cpu)); do [[ $pinned == *" $cpu "* ]] || rest+=("$cpu"); done
  [ ${#rest[@]} -gt 0 ] || { echo "PROXY_CPUS leaves no CPU for the load client" >&2; exit 2; }
  rest_list=$(IFS=,; echo "${rest[*]}")
  pin_proxy=(taskset -c "$proxy_cpus")
  pin_client=(taskset -c "$rest_list")
fi
proxy_cpu_count=$("${pin_proxy[@]}" nproc)
ours_loops=${ours_threads:-$proxy_cpu_count}
nginx_workers=${NGINX_WORKERS:-$ours_loops}

source "$here/common.sh"

# Certificates: an upstream CA and its "localhost" leaf; one proxy CA (P-256) for both proxies, and
# nginx's "localhost" leaf under it (so one client trust store serves every proxy).
make_ca upstream-ca "Bench Upstream CA"
make_ca proxy-ca "Bench Proxy CA"
make_leaf upstream upstream-ca
make_leaf nginx-leaf proxy-ca
mkdir -p "$work/mitm"
cat "$work/proxy-ca.key" "$work/proxy-ca.pem" >"$work/mitm/mitmproxy-ca.pem"
cp "$work/proxy-ca.pem" "$work/mitm/mitmproxy-ca-cert.pem"

# Upstream.
start_upstream 3 "${pin_client[@]}"

# Our proxy, one instance per configuration. Entries go to standard output: the capturing instances'
# into a file that each load run's check reads (appended, so that it can be emptied between runs).
start_ours() {  # name config-json-or-empty extra-driver-arguments... (binary: $ours_driver, else $driver)
  local name=$1 config=$2 port
  shift 2
  port=$(free_port)
  local args=(--port "$port" --ca-cert "$work/proxy-ca.pem" --ca-key "$work/proxy-ca.key"
    --upstream-ca "$work/upstream-ca.pem")
  if [ -n "$config" ]; then
    printf '%s' "${config/PORT/$port}" >"$work/$name.json"
    args+=(--config "$work/$name.json")
  fi
  "${pin_proxy[@]}" "${ours_driver:-$driver}" "${args[@]}" "$@" >>"$work/$name.entries" 2>"$work/$name.log" &
  pids+=("$!")
  eval "${name//-/_}_pid=$! ${name//-/_}_port=$port"
  wait_for_port "$port"
}
threads_option=()
[ -n "$ours_threads" ] && threads_option=(--threads "$ours_threads")
start_ours ours "" "${threads_option[@]}"
# No rule and debug off: intercepted requests are forwarded without an entry.
start_ours quiet '{"port":PORT,"host":"127.0.0.1","safeMode":false,"debug":false}' "${threads_option[@]}"
# Bypass: plain requests are forwarded without an entry (CONNECT is tunnelled, not intercepted).
start_ours bypass '{"port":PORT,"host":"127.0.0.1","bypass":true}' "${threads_option[@]}"
if [ -n "$also_threads" ]; then start_ours fixed "" --threads "$also_threads"; fi
if [ -n "$baseline_driver" ]; then
  ours_driver=$baseline_driver
  start_ours base "" "${threads_option[@]}"
  start_ours basequiet '{"port":PORT,"host":"127.0.0.1","safeMode":false,"debug":false}' "${threads_option[@]}"
  start_ours basebypass '{"port":PORT,"host":"127.0.0.1","bypass":true}' "${threads_option[@]}"
  ours_driver=
fi
ours_loops_seen=
for _ in $(seq 1 50); do
  ours_loops_seen=$(sed -n 's/.*listening on port [0-9]* (\([0-9]*\) event loops).*/\1/p' "$work/ours.log")
  [ -n "$ours_loops_seen" ] && break
  sleep 0.1
done

# nginx as an unprivileged process with its own prefix: a plain reverse proxy and a TLS-terminating
# one, both with a keep-alive pool towards the upstream, no access log.
nginx_plain_port=$(free_port)
nginx_tls_port=$(free_port)
nginx_dir=$work/nginx
mkdir -p "$nginx_dir/temp"
cp "$work/nginx-leaf.pem" "$work/nginx-leaf.key" "$work/upstream-ca.pem" "$nginx_dir/"
cat >"$nginx_dir/nginx.conf" <<EOF
worker_processes $nginx_workers;
error_log $nginx_dir/error.log warn;
pid $nginx_dir/nginx.pid;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $nginx_dir/temp/body;
  proxy_temp_path $nginx_dir/temp/proxy;
  fastcgi_temp_path $nginx_dir/temp/fastcgi;
  uwsgi_temp_path $nginx_dir/temp/uwsgi;
  scgi_temp_path $nginx_dir/temp/scgi;
  keepalive_requests 10000000;
  keepalive_timeout 60s;
  upstream plain_upstream { server 127.0.0.1:$plain_port; keepalive 64; keepalive_requests 10000000; }
  upstream tls_upstream { server 127.0.0.1:$tls_port; keepalive 64; keepalive_requests 10000000; }
  proxy_http_version 1.1;
  proxy_set_header Connection "";
  proxy_set_header Host \$http_host;
  server {
    listen 127.0.0.1:$nginx_plain_port;
    location / { proxy_pass http://plain_upstream; }
  }
  server {
    listen 127.0.0.1:$nginx_tls_port ssl http2;
    ssl_certificate $nginx_dir/nginx-leaf.pem;
    ssl_certificate_key $nginx_dir/nginx-leaf.key;
    location / {
      proxy_pass https://tls_upstream;
      proxy_ssl_verify on;
      proxy_ssl_trusted_certificate $nginx_dir/upstream-ca.pem;
      proxy_ssl_name localhost;
      proxy_ssl_server_name on;
      proxy_ssl_session_reuse on;
    }
  }
}
EOF
as_nobody=()
if [ "$(id -u)" = 0 ]; then
  chmod 711 "$work"
  chown -R nobody:nogroup "$nginx_dir"
  as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
"${pin_proxy[@]}" "${as_nobody[@]}" "$nginx_bin" -p "$nginx_dir" -c "$nginx_dir/nginx.conf" \
  -e "$nginx_dir/error.log" -g 'daemon off;' >"$work/nginx.log" 2>&1 &
nginx_pid=$!
pids+=("$nginx_pid")
wait_for_port "$nginx_plain_port"
wait_for_port "$nginx_tls_port"

# mitmproxy with the same CA, trusting the upstream CA, creating leaves without asking the upstream
# first (as ours does).
mitm_port=$(free_port)
"${pin_proxy[@]}" mitmdump -q --listen-host 127.0.0.1 --listen-port "$mitm_port" --set confdir="$work/mitm" \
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
  local via=()
  [ -n "${option[--proxy]:-}" ] && via=(--proxy "${option[--proxy]}")
  "${pin_client[@]}" "$handshake_load" "${via[@]}" --upstream "${option[--upstream]}" --ca "${option[--ca]}" \
    --seconds "${option[--seconds]:-3}" --threads $((${option[--workers]:-1} * ${option[--conns]:-1}))
}
load() {
  if [ "$2" = handshake ]; then handshakes "$@"; else "${pin_client[@]}" node "$here/load.mjs" "$@"; fi
}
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
  "${pin_client[@]}" node "$here/load.mjs" --scenario "idle-$kind" --proxy "127.0.0.1:$ours_port" \
    --upstream "localhost:$tls_port" --ca "$work/proxy-ca.pem" --conns "$idle_conns" --seconds 60 \
    >"$work/hold-$kind.out" 2>&1 &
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
# User plus system CPU time of processes, in clock ticks (the comm field of these has no spaces).
cpu_ticks() {
  local pid total=0
  for pid in "$@"; do total=$((total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat"))); done
  echo "$total"
}
# The measured processes: nginx's master and its workers; the proxy itself otherwise.
measured_processes() {
  if [ "$measured_name" = nginx ]; then echo "$nginx_pid" $(pgrep -P "$nginx_pid"); else echo "$measured_pid"; fi
}
measure() {  # name scenario upstream-port proxy-port(or "") ca extra...
  local name=$1 scenario=$2 port=$3 proxy=$4 ca=$5
  shift 5
  local via=()
  [ -n "$proxy" ] && via=(--proxy "127.0.0.1:$proxy")
  # Arguments given later win: the scenario's own ("$@") override the defaults, not the latency run's.
  local common=(--scenario "$scenario" --upstream "localhost:$port" --ca "$ca" "${via[@]}")
  local entries=
  case $measured_name in ours | fixed | base) entries=$work/$measured_name.entries ;; esac
  # Warm-up: connections, pools and leaves.
  load "${common[@]}" --seconds 0.5 --workers 1 --conns 2 "$@" >/dev/null
  local cpu_before=0 processes=()
  [ -n "$measured_pid" ] && require_alive "$measured_pid" "$measured_name" "$work/$measured_name.log" "$name warm-up"
  if [ -n "$entries" ]; then settle_entries "$entries"; : >"$entries"; fi
  [ -n "$measured_pid" ] && processes=($(measured_processes)) && cpu_before=$(cpu_ticks "${processes[@]}")
  result[$name.load]=$(load "${common[@]}" --seconds "$run_seconds" --workers "$workers" --conns "$conns" "$@")
  [ -n "$measured_pid" ] && require_alive "$measured_pid" "$measured_name" "$work/$measured_name.log" "$name"
  if [ -n "$measured_pid" ]; then
    result[$name.cpu_us]=$(awk -v ticks="$(($(cpu_ticks "${processes[@]}") - cpu_before))" -v hz="$(getconf CLK_TCK)" \
      -v n="$(field "${result[$name.load]}" requests)" 'BEGIN { if (n > 0) printf "%.1f", ticks * 1e6 / hz / n; else print "-" }')
  fi
  if [ -n "$entries" ] && [ "$scenario" != handshake ]; then
    settle_entries "$entries" "$(field "${result[$name.load]}" requests)"
    result[$name.entries]=$(node "$here/check_entries.mjs" "$entries")
    : >"$entries"
  fi
  result[$name.single]=$(load "${common[@]}" "$@" --seconds "$latency_seconds" --workers 1 --conns 1 --streams 1)
}

targets=(direct ours quiet)
[ -n "$also_threads" ] && targets+=(fixed)
[ -n "$baseline_driver" ] && targets+=(base basequiet)
targets+=(nginx mitm)
for target in "${targets[@]}"; do
  # Per target: the proxy (empty: none, the load goes straight to the port) and the port of each
  # scenario's origin.
  plain_origin=$plain_port tls_origin=$tls_port
  case $target in
    direct) proxy="" ca=$work/upstream-ca.pem measured_pid="" measured_name="" ;;
    ours) proxy=$ours_port ca=$work/proxy-ca.pem measured_pid=$ours_pid measured_name=ours ;;
    quiet) proxy=$quiet_port ca=$work/proxy-ca.pem measured_pid=$quiet_pid measured_name=quiet ;;
    fixed) proxy=$fixed_port ca=$work/proxy-ca.pem measured_pid=$fixed_pid measured_name=fixed ;;
    base) proxy=$base_port ca=$work/proxy-ca.pem measured_pid=$base_pid measured_name=base ;;
    basequiet) proxy=$basequiet_port ca=$work/proxy-ca.pem measured_pid=$basequiet_pid measured_name=basequiet ;;
    nginx)
      proxy="" ca=$work/proxy-ca.pem measured_pid=$nginx_pid measured_name=nginx
      plain_origin=$nginx_plain_port tls_origin=$nginx_tls_port
      ;;
    mitm) proxy=$mitm_port ca=$work/proxy-ca.pem measured_pid=$mitm_pid measured_name=mitm ;;
  esac
  echo "measuring $target" >&2
  if wants plain; then
    case $target in
      quiet | basequiet)
        # Plain requests are recorded unless bypassed: the bypassing instance stands in.
        bypass_name=${target%quiet}bypass
        measured_name=$bypass_name
        eval "measured_pid=\$${bypass_name}_pid bypass_port=\$${bypass_name}_port"
        measure "$target.plain" plain "$plain_origin" "$bypass_port" "$ca"
        measured_name=$target
        eval "measured_pid=\$${target}_pid"
        ;;
      *) measure "$target.plain" plain "$plain_origin" "$proxy" "$ca" ;;
    esac
  fi
  wants h1 && measure "$target.h1" h1 "$tls_origin" "$proxy" "$ca"
  wants h2 && measure "$target.h2" h2 "$tls_origin" "$proxy" "$ca" --streams "$h2_streams" --conns "$h2_conns"
  if [ "$target" != direct ] && wants handshake; then
    measure "$target.handshake" handshake "$tls_origin" "$proxy" "$ca"
  fi
done
mitm_idle_rss=$(rss_kb "$mitm_pid")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a != "-" && b != "-" && b > 0) printf "%.2fx", a / b; else print "-" }'; }
added() { awk -v a="$1" -v b="$2" 'BEGIN { if (a != "-" && b != "-") printf "%.3f", a - b; else print "-" }'; }
verdict() { awk -v v="$1" -v limit="$2" 'BEGIN { if (v == "-") print "?"; else if (v + 0 < limit) print "met"; else print "MISSED"; }'; }
at_most() {  # value limit -> met when value <= limit
  awk -v v="$1" -v limit="$2" 'BEGIN { if (v == "-" || limit == "-") print "?"; else if (v + 0 <= limit + 0) print "met"; else print "MISSED" }'
}
label_of() {
  case $1 in
    plain) echo "plain HTTP/1.1" ;;
    h1) echo "intercepted HTTPS HTTP/1.1" ;;
    h2) echo "intercepted HTTP/2 x$h2_streams" ;;
    handshake) echo "CONNECT+TLS handshakes" ;;
  esac
}
get() { echo "${result[$1]:--}"; }
rps() { if [ -n "${result[$1.load]:-}" ]; then field "${result[$1.load]}" rps; else echo -; fi; }

echo
echo "Proxy comparison on loopback ($cores CPUs; load: $workers threads x $conns connections, HTTP/2"
echo "$workers x $h2_conns connections x $h2_streams streams, ${run_seconds}s per run;"
echo "latency: one sequential connection for ${latency_seconds}s, minus the same straight to the upstream;"
echo "proxies pinned to CPUs: ${proxy_cpus:-none} ($proxy_cpu_count usable), load client and upstream on ${rest_list:-any};"
echo "our proxy: ${ours_threads:-self-sized} (${ours_loops_seen:-?} event loops); nginx: $nginx_workers workers)"
echo
echo "Requests per second (ours: every request captured; uncaptured: no entry made; nginx: reverse proxy)"
header=(scenario "direct" "ours" "uncaptured" "nginx" "mitm")
[ -n "$also_threads" ] && header+=("ours t$also_threads")
printf '%-28s' "${header[0]}"; printf ' %11s' "${header[@]:1}"; echo
for scenario in $scenarios; do
  row=("$(rps direct.$scenario)" "$(rps ours.$scenario)" "$(rps quiet.$scenario)" "$(rps nginx.$scenario)"
    "$(rps mitm.$scenario)")
  [ -n "$also_threads" ] && row+=("$(rps fixed.$scenario)")
  printf '%-28s' "$(label_of $scenario)"; printf ' %11s' "${row[@]}"; echo
  for target in "${targets[@]}"; do
    [ -n "${result[$target.$scenario.load]:-}" ] && check_errors "$target $scenario" "${result[$target.$scenario.load]}"
  done
done
echo "(direct: the same load straight to the upstream, the ceiling of this client and upstream;"
echo " nginx handshakes: TLS straight to nginx, no CONNECT)"
echo
echo "Added latency p50/p99 ms (handshakes: the whole CONNECT + TLS handshake)"
printf '%-28s %18s %18s %18s %18s\n' scenario ours uncaptured nginx mitm
for scenario in $scenarios; do
  row=()
  for target in ours quiet nginx mitm; do
    single=${result[$target.$scenario.single]:-}
    if [ -z "$single" ]; then row+=("-"); continue; fi
    if [ "$scenario" = handshake ]; then base50=0 base99=0; else
      base50=$(field "${result[direct.$scenario.single]}" p50_ms)
      base99=$(field "${result[direct.$scenario.single]}" p99_ms)
    fi
    row+=("$(added "$(field "$single" p50_ms)" "$base50")/$(added "$(field "$single" p99_ms)" "$base99")")
  done
  printf '%-28s %18s %18s %18s %18s\n' "$(label_of $scenario)" "${row[@]}"
done
echo
echo "CPU time per request in microseconds during the load runs (far less sensitive than req/s to how"
echo "busy this machine is; nginx: master and workers)"
header=(scenario ours uncaptured nginx mitm "mitm/ours" "ours/nginx" "uncapt/nginx")
[ -n "$also_threads" ] && header+=("ours t$also_threads")
[ -n "$baseline_driver" ] && header+=("base" "base uncapt" "ours/base" "uncapt/base")
printf '%-28s' "${header[0]}"; printf ' %12s' "${header[@]:1}"; echo
for scenario in $scenarios; do
  ours_cpu=$(get ours.$scenario.cpu_us) quiet_cpu=$(get quiet.$scenario.cpu_us)
  nginx_cpu=$(get nginx.$scenario.cpu_us) mitm_cpu=$(get mitm.$scenario.cpu_us)
  row=("$ours_cpu" "$quiet_cpu" "$nginx_cpu" "$mitm_cpu" "$(ratio "$mitm_cpu" "$ours_cpu")"
    "$(ratio "$ours_cpu" "$nginx_cpu")" "$(ratio "$quiet_cpu" "$nginx_cpu")")
  [ -n "$also_threads" ] && row+=("$(get fixed.$scenario.cpu_us)")
  if [ -n "$baseline_driver" ]; then
    base_cpu=$(get base.$scenario.cpu_us) base_quiet_cpu=$(get basequiet.$scenario.cpu_us)
    row+=("$base_cpu" "$base_quiet_cpu" "$(ratio "$ours_cpu" "$base_cpu")" "$(ratio "$quiet_cpu" "$base_quiet_cpu")")
  fi
  printf '%-28s' "$(label_of $scenario)"; printf ' %12s' "${row[@]}"; echo
done
echo
echo "Entries our capturing proxy printed during each load run, checked against the requests made"
for scenario in ${scenarios/handshake/}; do
  for target in ours fixed base; do
    [ -n "${result[$target.$scenario.entries]:-}" ] || continue
    echo "  $target $(label_of $scenario): $(field "${result[$target.$scenario.load]}" requests) requests," \
      "$(field "${result[$target.$scenario.entries]}" entries) entries," \
      "$(field "${result[$target.$scenario.entries]}" sequences) connections or stream slots," \
      "$(field "${result[$target.$scenario.entries]}" out_of_order) out of order," \
      "$(field "${result[$target.$scenario.entries]}" missing) missing within a sequence," \
      "$(field "${result[$target.$scenario.entries]}" untagged) untagged"
  done
done
echo
echo "Targets"
for scenario in $scenarios; do
  ours_cpu=$(get ours.$scenario.cpu_us) mitm_cpu=$(get mitm.$scenario.cpu_us)
  limit=$(awk -v m="$mitm_cpu" 'BEGIN { if (m == "-") print "-"; else printf "%.1f", m / 20 }')
  echo "  CPU per request <= mitm/20, $(label_of $scenario), captured: $(at_most "$ours_cpu" "$limit") ($ours_cpu us, limit $limit us)"
done
nginx_limit() {  # scenario factor
  awk -v n="$(get nginx.$1.cpu_us)" -v f="$2" 'BEGIN { if (n == "-") print "-"; else printf "%.1f", n * f }'
}
echo "  uncaptured plain forwarding <= 1.25x nginx: $(at_most "$(get quiet.plain.cpu_us)" "$(nginx_limit plain 1.25)")" \
  "($(get quiet.plain.cpu_us) us, limit $(nginx_limit plain 1.25) us)"
for scenario in ${scenarios/handshake/}; do
  echo "  captured $(label_of $scenario) <= 2x nginx: $(at_most "$(get ours.$scenario.cpu_us)" "$(nginx_limit $scenario 2)")" \
    "($(get ours.$scenario.cpu_us) us, limit $(nginx_limit $scenario 2) us)"
done
echo "  uncaptured intercepted HTTPS keep-alive <= 1.5x TLS nginx: $(at_most "$(get quiet.h1.cpu_us)" "$(nginx_limit h1 1.5)")" \
  "($(get quiet.h1.cpu_us) us, limit $(nginx_limit h1 1.5) us)"
echo "  captured intercepted HTTPS keep-alive <= 1.5x TLS nginx: $(at_most "$(get ours.h1.cpu_us)" "$(nginx_limit h1 1.5)")" \
  "($(get ours.h1.cpu_us) us, limit $(nginx_limit h1 1.5) us)"
for scenario in ${scenarios/handshake/}; do
  checked=${result[ours.$scenario.entries]:-}
  [ -n "$checked" ] || continue
  made=$(field "${result[ours.$scenario.load]}" requests)
  whole=$(node -e 'const c=JSON.parse(process.argv[1]);console.log(c.entries===Number(process.argv[2])&&c.out_of_order===0&&c.missing===0&&c.untagged===0?"met":"MISSED")' "$checked" "$made")
  echo "  every entry, in order per connection, $(label_of $scenario): $whole"
done
for scenario in $scenarios; do
  [[ $scenario == h1 || $scenario == h2 ]] || continue
  ours_p50=$(added "$(field "${result[ours.$scenario.single]}" p50_ms)" "$(field "${result[direct.$scenario.single]}" p50_ms)")
  echo "  added p50 < 1 ms, intercepted $scenario with a cached leaf: $(verdict "$ours_p50" 1) ($ours_p50 ms)"
done
if [ -n "$also_threads" ]; then
  for scenario in $scenarios; do
    a=$(rps ours.$scenario) b=$(rps fixed.$scenario)
    echo "  self-sized r/s >= --threads $also_threads, $(label_of $scenario): $(awk -v a="$a" -v b="$b" 'BEGIN { print (a != "-" && b != "-" && a + 0 >= b + 0) ? "met" : "MISSED" }') ($a vs $b, $(ratio "$a" "$b"))"
  done
fi
echo
echo "our idle RSS: $((idle_rss / 1024)) MB ($idle_rss KB): $(verdict "$idle_rss" 30720) (mitmdump after the runs: $((mitm_idle_rss / 1024)) MB)"
echo "RSS per idle connection ($idle_conns held), bare TCP: $per_tcp bytes: $(verdict "$per_tcp" 102400)"
echo "RSS per idle connection ($idle_conns held), intercepted TLS after one request: $per_tls bytes: $(verdict "$per_tls" 102400)"
