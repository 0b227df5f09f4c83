#!/usr/bin/env bash
# The proxy soak: the proxy driver built with AddressSanitizer and UndefinedBehaviorSanitizer, under a
# mix of clients at once on loopback for about a minute, then checked.
#
# Usage:  tests/soak/proxy_soak.sh   (CTest runs it in build/asan, label "soak", in a private network
#                                     namespace; see README.md)
# Environment:
#   PROXY_DRIVER    the driver (default build/asan/bench/proxy-driver/proxy-driver)
#   HANDSHAKE_LOAD  the handshake client (default build/asan/bench/handshake-load/handshake-load)
#   SOAK_WARMUP_SECONDS, SOAK_SECONDS  the two phases (default 8 and 36)
#
# Two phases run the same mix, a warm-up and the soak itself; every client stops by itself at the end
# of its phase. The mix, paced to a steady load (about 1.5 CPUs in all here, the proxy's half of it
# with two event loops), at once on loopback: plain HTTP keep-alive, intercepted
# HTTP/1.1 keep-alive and intercepted HTTP/2 with 16 streams per connection (the bench's load.mjs);
# a new CONNECT and TLS handshake per request (curl, the server closing after each answer) and bare
# handshakes (handshake-load); 1 MiB uploads with a length and chunked, over plain HTTP, intercepted
# HTTP/1.1 and HTTP/2 (curl); and misbehaving clients (misbehaving_clients.py: resets mid-body, stalls,
# garbage, oversized headers, closes during the TLS handshake).
#
# It fails on: any sanitizer report (logged to files, the process aborting on the first); the driver
# ending early or not stopping cleanly; a well-behaved request that failed; a request answered without
# its captured entry, or entries out of order within a connection (check_entries.mjs); a kind of
# misbehaviour that never reached the proxy, or to which the proxy reacted otherwise than it should;
# resident memory that grew by more than 16 MiB from the end of the warm-up to the end (both idle);
# descriptors still open after every client has gone, against the count before any load.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
here=$root/tests/soak
bench=$root/bench/proxy_compare
driver=${PROXY_DRIVER:-$root/build/asan/bench/proxy-driver/proxy-driver}
handshake_load=${HANDSHAKE_LOAD:-$root/build/asan/bench/handshake-load/handshake-load}
warmup_seconds=${SOAK_WARMUP_SECONDS:-8}
soak_seconds=${SOAK_SECONDS:-36}
python=$(command -v /usr/bin/python3 python3 | head -n 1)
request_timeout=8   # the proxy's limit for a request body and a TLS handshake; stalled clients meet it
loops=2             # the proxy's event loops: connections on both, at once
# Memory: the driver keeps its newest 1,000 entries, and the sanitizer's quarantine of freed memory
# is 16 MiB (still about a second of this load's frees for use-after-free checks); both are full by
# the end of the warm-up, whereas the default 256 MiB quarantine would still be filling at the end.
# From then on the resident size moves by a few MiB as the allocator's caches come and go; a leak of
# about 1 KiB a request or 25 KiB a connection passes the limit within the soak.
rss_growth_limit_mb=16
# Pooled upstream connections outlive their clients (idle up to 90 s): at most 32 idle HTTP/1.1 ones
# per upstream and loop, and one HTTP/2 one.
upstream_fd_limit=$((loops * 2 * 33))

for tool in "$driver" "$handshake_load"; do
  [ -x "$tool" ] || { echo "missing $tool: build proxy-driver and handshake-load in build/asan" >&2; exit 1; }
done
for tool in node curl openssl "$python"; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup installs it)" >&2; exit 1; }
done

source "$bench/common.sh"
failures=()
fail() {
  failures+=("$1")
  echo "FAIL: $1" >&2
}
say() { echo "[${SECONDS}s] $*"; }

make_ca upstream-ca "Soak Upstream CA"
make_ca proxy-ca "Soak Proxy CA"
make_leaf upstream upstream-ca
ca=$work/proxy-ca.pem
head -c $((1 << 20)) /dev/urandom >"$work/upload.bin"

start_upstream 1

# Every sanitizer report goes to a file of its own; the first one ends the process.
export ASAN_OPTIONS="log_path=$work/sanitizer:abort_on_error=1:detect_leaks=0:quarantine_size_mb=16"
export UBSAN_OPTIONS="log_path=$work/sanitizer:halt_on_error=1:print_stacktrace=1"
port=$(free_port)
cat >"$work/proxy.json" <<EOF
{"port":$port,"host":"127.0.0.1","safeMode":false,"debug":true,"max_entries":1000,
 "request_timeout_secs":$request_timeout}
EOF
"$driver" --config "$work/proxy.json" --ca-cert "$ca" --ca-key "$work/proxy-ca.key" \
  --upstream-ca "$work/upstream-ca.pem" --threads "$loops" >"$work/entries" 2>"$work/driver.log" &
driver_pid=$!
pids+=("$driver_pid")
# Started once it says so (it binds its port before it loads its certificates), at most 30 s.
for _ in $(seq 1 300); do
  grep -q 'listening on port' "$work/driver.log" && break
  require_alive "$driver_pid" "the proxy driver" "$work/driver.log" "start-up"
  sleep 0.1
done
grep -q 'listening on port' "$work/driver.log" || { echo "the proxy driver did not start" >&2; exit 1; }

# Fails on every sanitizer report (the driver's or handshake-load's) and shows its beginning.
sanitizer_reports() {
  local report
  for report in "$work"/sanitizer.*; do
    [ -e "$report" ] || continue
    fail "sanitizer report $(basename "$report") (below)"
    head -n 80 "$report" >&2
  done
}

# The driver's descriptors as "upstream other": upstream are its sockets connected to the upstream's
# ports (the connection pool), other everything else (the listener, clients, pipes, files, polls).
descriptors() {
  local inodes
  inodes=$(find "/proc/$driver_pid/fd" -mindepth 1 -printf '%l\n' 2>/dev/null |
    sed -n 's/^socket:\[\([0-9]*\)\]$/\1/p' | tr '\n' ' ')
  # /proc/net/tcp writes the remote address as HEX_ADDRESS:HEX_PORT.
  cat "/proc/$driver_pid/net/tcp" "/proc/$driver_pid/net/tcp6" 2>/dev/null | awk \
    -v inodes="$inodes" -v ports="$(printf '%04X %04X' "$plain_port" "$tls_port")" \
    -v total="$(find "/proc/$driver_pid/fd" -mindepth 1 | wc -l)" '
    BEGIN { split(inodes, list, " "); for (i in list) mine[list[i]] = 1; split(ports, p, " ");
            for (i in p) upstream_port[p[i]] = 1 }
    $10 in mine { split($3, remote, ":"); if (remote[2] in upstream_port) ++upstream }
    END { printf "%d %d\n", upstream, total - upstream }'
}

# Waits (at most 15 s) until the driver holds no more than $1 descriptors besides its upstream pool.
settle_descriptors() {
  local counts stop=$((SECONDS + 15))
  for _ in $(seq 1 150); do
    counts=$(descriptors)
    [ "${counts#* }" -le "$1" ] && break
    [ $SECONDS -lt $stop ] || break
    sleep 0.1
  done
  echo "$counts"
}

# Runs curl over batches of $3 URLs ($2/soak?c=SEQUENCE&n=INDEX, one sequence a batch, named after
# $4) until $1 seconds have passed (at most 500 batches); prints one status a transfer, or "curl N"
# when curl itself failed. The words after $4 are curl's options.
curl_batches() {  # seconds base-url batch-size name curl-options...
  local stop=$((SECONDS + $1)) base=$2 size=$3 name=$4 batch n status
  shift 4
  for ((batch = 0; batch < 500 && SECONDS < stop; ++batch)); do
    local urls=()
    for ((n = 0; n < size; ++n)); do urls+=(-o /dev/null "$base/soak?c=$name.$batch&n=$n"); done
    status=0
    curl -sS --max-time 30 -w '%{http_code}\n' "$@" "${urls[@]}" || status=$?
    [ "$status" = 0 ] || echo "curl $status"
  done
}

# The whole mix for $2 seconds; each client's result goes to $work/$1/NAME.out.
run_phase() {  # name seconds
  local phase=$1 seconds=$2 dir=$work/$1 limit=$(($2 + 40)) name
  mkdir -p "$dir"
  local -A clients=()
  local via=(--proxy "127.0.0.1:$port" --ca "$ca" --seconds "$seconds" --workers 1)
  local tls=(--proxy "http://127.0.0.1:$port" --cacert "$ca")
  timeout "$limit" node "$bench/load.mjs" --scenario plain --upstream "localhost:$plain_port" "${via[@]}" \
    --conns 3 --interval-ms 20 >"$dir/plain.out" 2>&1 &
  clients[plain]=$!
  timeout "$limit" node "$bench/load.mjs" --scenario h1 --upstream "localhost:$tls_port" "${via[@]}" \
    --conns 3 --interval-ms 20 >"$dir/h1.out" 2>&1 &
  clients[h1]=$!
  timeout "$limit" node "$bench/load.mjs" --scenario h2 --upstream "localhost:$tls_port" "${via[@]}" \
    --conns 2 --streams 16 --interval-ms 50 >"$dir/h2.out" 2>&1 &
  clients[h2]=$!
  timeout "$limit" "$handshake_load" --proxy "127.0.0.1:$port" --upstream "localhost:$tls_port" --ca "$ca" \
    --seconds "$seconds" --threads 1 --pause-ms 50 >"$dir/handshakes.out" 2>&1 &
  clients[handshakes]=$!
  timeout "$limit" bash -c "$(declare -f curl_batches); curl_batches \"\$@\"" _ "$seconds" \
    "https://localhost:$tls_port" 10 "$phase.connect.$$" "${tls[@]}" --http1.1 --no-sessionid \
    -H 'Connection: close' --rate 10/s >"$dir/curl-connect.out" 2>&1 &
  clients[curl-connect]=$!
  local upload=(--data-binary "@$work/upload.bin" -H 'Content-Type: application/octet-stream' --rate 30/m)
  timeout "$limit" bash -c "$(declare -f curl_batches); curl_batches \"\$@\"" _ "$seconds" \
    "https://localhost:$tls_port" 2 "$phase.upload-h1.$$" "${tls[@]}" --http1.1 "${upload[@]}" \
    >"$dir/curl-upload-h1.out" 2>&1 &
  clients[curl-upload-h1]=$!
  timeout "$limit" bash -c "$(declare -f curl_batches); curl_batches \"\$@\"" _ "$seconds" \
    "https://localhost:$tls_port" 2 "$phase.upload-h2.$$" "${tls[@]}" --http2 "${upload[@]}" \
    >"$dir/curl-upload-h2.out" 2>&1 &
  clients[curl-upload-h2]=$!
  timeout "$limit" bash -c "$(declare -f curl_batches); curl_batches \"\$@\"" _ "$seconds" \
    "https://localhost:$tls_port" 2 "$phase.chunked-h1.$$" "${tls[@]}" --http1.1 "${upload[@]}" \
    -H 'Transfer-Encoding: chunked' >"$dir/curl-chunked-h1.out" 2>&1 &
  clients[curl-chunked-h1]=$!
  timeout "$limit" bash -c "$(declare -f curl_batches); curl_batches \"\$@\"" _ "$seconds" \
    "http://localhost:$plain_port" 2 "$phase.chunked-plain.$$" --proxy "http://127.0.0.1:$port" \
    "${upload[@]}" -H 'Transfer-Encoding: chunked' >"$dir/curl-chunked-plain.out" 2>&1 &
  clients[curl-chunked-plain]=$!
  timeout "$limit" "$python" "$here/misbehaving_clients.py" --proxy "127.0.0.1:$port" \
    --plain-upstream "localhost:$plain_port" --tls-upstream "localhost:$tls_port" --ca "$ca" \
    --seconds "$seconds" --request-timeout "$request_timeout" --threads 4 --pause-ms 100 \
    >"$dir/misbehaving.out" 2>&1 &
  clients[misbehaving]=$!
  local -A names=()
  for name in "${!clients[@]}"; do names[${clients[$name]}]=$name; done
  local begun=$SECONDS ended status
  while ((${#names[@]})); do
    status=0
    wait -n -p ended "${!names[@]}" || status=$?
    name=${names[$ended]}
    unset "names[$ended]"
    [ "$status" = 0 ] ||
      fail "$phase: the client $name ended with status $status ($(tail -c 300 "$dir/$name.out"))"
    # Each client stops by itself at the end of the phase; one that takes much longer is named.
    (((SECONDS - begun) <= seconds + 5)) || echo "$phase: the client $name ended after $((SECONDS - begun))s"
  done
  if ! kill -0 "$driver_pid" 2>/dev/null; then
    sanitizer_reports
    require_alive "$driver_pid" "the proxy driver" "$work/driver.log" "the $phase phase"
  fi
}

# The count before the load: once the driver has served a first connection on each event loop (a
# loop opens its poll for its first one) and those have closed, the same for a second (at most 10 s).
# Those requests (/prime) are the only ones without a sequence, so the only untagged entries.
for ((loop = 0; loop < loops; ++loop)); do
  status=$(curl -sS --max-time 30 -o /dev/null -w '%{http_code}' --proxy "http://127.0.0.1:$port" \
    "http://localhost:$plain_port/prime" 2>&1) || true
  [ "$status" = 200 ] || fail "a first request through the proxy got $status"
done
steady=0 previous=-1 stop=$((SECONDS + 10))
while [ $steady -lt 4 ] && [ $SECONDS -lt $stop ]; do
  sleep 0.25
  open=(/proc/"$driver_pid"/fd/*)
  if [ ${#open[@]} = "$previous" ]; then steady=$((steady + 1)); else steady=0; fi
  previous=${#open[@]}
done
baseline=$(descriptors)
find "/proc/$driver_pid/fd" -mindepth 1 -printf '%f %l\n' | sort -n >"$work/descriptors-before"
say "descriptors before the load: ${baseline#* } (upstream pool ${baseline%% *})"
started=$SECONDS
run_phase warmup "$warmup_seconds"
warm=$(settle_descriptors "${baseline#* }")
warm_rss=$(rss_kb "$driver_pid")
say "after the warm-up (${warmup_seconds}s of load): RSS $((warm_rss / 1024)) MiB, descriptors ${warm#* }" \
  "(upstream pool ${warm%% *})"
run_phase soak "$soak_seconds"
end=$(settle_descriptors "${baseline#* }")
end_rss=$(rss_kb "$driver_pid")
say "after the soak (${soak_seconds}s of load): RSS $((end_rss / 1024)) MiB, descriptors ${end#* }" \
  "(upstream pool ${end%% *})"

# What the clients saw, and the entries the driver printed for the requests they had answered.
"$python" "$here/client_results.py" "$work/warmup" "$work/soak" >"$work/clients.txt"
grep -v '^answered ' "$work/clients.txt"
while read -r line; do fail "${line#FAIL: }"; done < <(grep '^FAIL: ' "$work/clients.txt" || true)
answered=$(sed -n 's/^answered //p' "$work/clients.txt")
settle_entries "$work/entries" "$((answered + loops))"
checked=$(node "$bench/check_entries.mjs" "$work/entries")
say "entries: $checked for $answered answered requests"
node -e '
  const c = JSON.parse(process.argv[1]), answered = Number(process.argv[2]);
  const tagged = c.entries - c.untagged, untagged = Number(process.argv[3]);
  if (tagged !== answered) console.log(`${answered} requests answered, ${tagged} entries for them`);
  if (c.untagged !== untagged) console.log(`${c.untagged} entries without a sequence, for ${untagged} such requests`);
  if (c.out_of_order) console.log(`${c.out_of_order} entries out of order within a connection`);
  if (c.missing) console.log(`${c.missing} entries missing within a connection`);
' "$checked" "$answered" "$loops" >"$work/entries-check.txt"
while read -r line; do fail "$line"; done <"$work/entries-check.txt"

growth_kb=$((end_rss - warm_rss))
say "RSS after the warm-up $warm_rss KiB, at the end $end_rss KiB:" \
  "grew $((growth_kb / 1024)) MiB (limit $rss_growth_limit_mb MiB)"
[ "$growth_kb" -le $((rss_growth_limit_mb * 1024)) ] || fail "RSS grew by $((growth_kb / 1024)) MiB"
if [ "${end#* }" -gt "${baseline#* }" ]; then
  fail "descriptors still open after every client closed: ${end#* } against ${baseline#* } before the load"
  find "/proc/$driver_pid/fd" -mindepth 1 -printf '%f %l\n' | sort -n |
    diff "$work/descriptors-before" - >&2 || true
  cat "/proc/$driver_pid/net/tcp" "/proc/$driver_pid/net/tcp6" >&2
fi
[ "${end%% *}" -le "$upstream_fd_limit" ] ||
  fail "the upstream pool holds ${end%% *} connections (at most $upstream_fd_limit)"

# CPU seconds (user and system) of running processes.
cpu_seconds() {  # pid...
  local pid
  for pid; do cat "/proc/$pid/stat" 2>/dev/null || true; done |
    awk -v hz="$(getconf CLK_TCK)" '{ t += $14 + $15 } END { printf "%.1f", t / hz }'
}
cpu=$(cpu_seconds "$driver_pid")
upstream_cpu=$(cpu_seconds "$upstream_pid" $(pgrep -P "$upstream_pid"))
kill -TERM "$driver_pid"
status=0
for _ in $(seq 1 100); do kill -0 "$driver_pid" 2>/dev/null || break; sleep 0.1; done
wait "$driver_pid" || status=$?
[ "$status" = 0 ] || fail "the proxy driver ended with status $status on SIGTERM"
sanitizer_reports

times >"$work/times"  # this shell's, then its children's (the driver included, now that it ended)
say "CPU time: the proxy ${cpu}s; the upstream ${upstream_cpu}s; the proxy and every client together" \
  "$(tail -n 1 "$work/times" | awk '{ print $1 " user, " $2 " system" }')"
if ((${#failures[@]})); then
  echo "proxy soak: ${#failures[@]} failures" >&2
  printf '  %s\n' "${failures[@]}" >&2
  echo "the driver's messages other than request lines, by count:" >&2
  grep -v '^\[proxy' "$work/driver.log" | sed 's/localhost:[0-9]*/localhost/' | sort | uniq -c | sort -rn |
    head -n 20 >&2
  exit 1
fi
echo "proxy soak passed"
