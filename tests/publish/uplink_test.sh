#!/usr/bin/env bash
# deploy/uplink/inst-uplink on a server's interface of a private network: the
# first 64 KiB of each connection leave in the class that goes first, the rest
# in the bulk class; a second run replaces the first, --remove undoes it, and
# wrong arguments are refused. Run as root inside a private network namespace.
set -euo pipefail
script=${1:?usage: uplink_test.sh INST_UPLINK}
folder=$(mktemp -d /tmp/inst-uplink-test.XXXXXX)
holder=
cleanup() {
  [[ -z $holder ]] || kill "$holder" 2>/dev/null || true
  [[ -z ${server:-} ]] || kill "$server" 2>/dev/null || true
  ip link del upt0 2>/dev/null || true
  "$script" --remove upt0 >/dev/null 2>&1 || true
  rm -rf "$folder"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The server here on 198.18.9.1; a client host on 198.18.9.2 in a namespace
# of its own, held by a sleeping process.
unshare -n sleep 300 &
holder=$!
ip link add upt0 type veth peer name upt1
ip link set upt1 netns "$holder"
ip addr add 198.18.9.1/24 dev upt0
ip link set upt0 up
nsenter -t "$holder" -n sh -c 'ip link set lo up; ip addr add 198.18.9.2/24 dev upt1; ip link set upt1 up'

# Refused: no rate, a rate that is no number, an interface that is not there.
for args in "upt0" "upt0 fast" "nosuch0 8000"; do
  # shellcheck disable=SC2086
  if "$script" $args 2>/dev/null; then fail "inst-uplink $args was not refused"; fi
done

"$script" upt0 80000 >/dev/null
"$script" upt0 80000 >/dev/null  # again: replaces, does not fail
head -c $((2 * 1024 * 1024)) /dev/urandom >"$folder/installer"
(cd "$folder" && exec python3 -m http.server --bind 198.18.9.1 8089 >/dev/null 2>&1) &
server=$!
for _ in $(seq 50); do nsenter -t "$holder" -n curl -s -o /dev/null http://198.18.9.1:8089/ && break; sleep 0.1; done

sent() {  # class: the bytes tc counted through it
  tc -s class show dev upt0 classid "$1" | sed -n 's/^ *Sent \([0-9]*\) bytes.*/\1/p'
}
first_before=$(sent 1:10) bulk_before=$(sent 1:20)
for _ in 1 2 3; do
  nsenter -t "$holder" -n curl -s -f -o "$folder/got" http://198.18.9.1:8089/installer ||
    fail "the download through the shaped interface failed"
  cmp -s "$folder/got" "$folder/installer" || fail "the download through the shaped interface differs"
done
first=$(($(sent 1:10) - first_before)) bulk=$(($(sent 1:20) - bulk_before))
# Three connections: about 16 KiB of each goes first (the kernel may hand
# the queue larger segments, judged by what went before them), the rest of
# the 6 MiB after them.
((first >= 3 * 8192 && first <= 3 * 32768)) || fail "$first bytes went first, not about 3 x 16 KiB"
((bulk >= 6 * 1024 * 1024 - 3 * 32768)) || fail "only $bulk bytes went as bulk"

"$script" --remove upt0
tc qdisc show dev upt0 | grep -q htb && fail "--remove left the shaping"
nft list table inet inst_uplink >/dev/null 2>&1 && fail "--remove left the marking"
echo "ok: $first bytes first, $bulk as bulk"
