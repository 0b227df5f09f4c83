# Shared by run.sh, profile.sh, ab.sh and the proxy soak (tests/soak, sourced): a work folder that goes
# away with every process the script started, P-256 certificates, loopback ports, the upstream, and
# what a run reads of its processes and of the entries the proxy printed.

common_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work=$(mktemp -d /tmp/proxy-bench.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

make_ca() {  # name common-name
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$work/$1.key" -out "$work/$1.pem" 2>/dev/null
}
make_leaf() {  # name ca: a "localhost" server certificate under that CA
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=localhost" \
    -keyout "$work/$1.key" -out "$work/$1.csr" 2>/dev/null
  openssl x509 -req -in "$work/$1.csr" -CA "$work/$2.pem" -CAkey "$work/$2.key" \
    -CAcreateserial -days 2 -out "$work/$1.pem" \
    -extfile <(printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n') 2>/dev/null
}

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

# Waits (at most $2 s) for a first line in file $1 and prints it.
first_line() {
  for _ in $(seq 1 $(($2 * 10))); do
    if [ -s "$1" ] && grep -q . "$1"; then head -n 1 "$1"; return 0; fi
    sleep 0.1
  done
  return 1
}

# One member of a JSON object ("-" for null).
field() { node -e "const v=JSON.parse(process.argv[1])[process.argv[2]];console.log(v===null?'-':v)" "$1" "$2"; }

# The upstream (upstream.mjs, certificate "upstream") with $1 processes, the words after it put in
# front of the command (taskset ...); sets upstream_pid, and plain_port and tls_port once it listens.
start_upstream() {  # processes [command prefix...]
  local processes=$1 ports
  shift
  "$@" node "$common_dir/upstream.mjs" --cert "$work/upstream.pem" --key "$work/upstream.key" \
    --processes "$processes" >"$work/upstream.out" 2>"$work/upstream.log" &
  upstream_pid=$!
  pids+=("$upstream_pid")
  ports=$(first_line "$work/upstream.out" 15) || { cat "$work/upstream.log" >&2; exit 1; }
  plain_port=$(field "$ports" plain)
  tls_port=$(field "$ports" tls)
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

# Waits (at most 15 s) until file $1 has stopped growing for half a second, or holds $2 lines.
settle_entries() {
  local lines previous=-1 still=0
  for _ in $(seq 1 150); do
    lines=$(wc -l <"$1")
    [ -n "${2:-}" ] && [ "$lines" -ge "$2" ] && return 0
    if [ "$lines" = "$previous" ]; then
      still=$((still + 1))
      [ $still -ge 5 ] && return 0
    else
      still=0
    fi
    previous=$lines
    sleep 0.1
  done
}
