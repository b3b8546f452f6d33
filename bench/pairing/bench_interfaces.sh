#!/bin/bash
# A status answer with 1 and with 100 network interfaces: bench_pairing's
# uncrowded figure, ours beside nginx's, inside two network namespaces this
# script makes (loopback alone; loopback and 99 bridge interfaces, each up
# with an address of its own) and removes again. Bridges, as this kernel
# may lack dummy interfaces; nothing is attached to them and no packet
# leaves the namespace. Needs root; says why and stops otherwise.
#
#   bench/pairing/bench_interfaces.sh BUILD_DIR [extra bench_pairing arguments]
set -u
build=${1:?usage: $0 BUILD_DIR [bench_pairing arguments]}
shift
bench="$build/bench/pairing/bench_pairing"
if [ "$(id -u)" != 0 ]; then
    echo "skipped: making network namespaces needs root"
    exit 0
fi
[ -x "$bench" ] || { echo "no $bench: build the benchmarks first"; exit 1; }
few=tarvik-if1-$$
many=tarvik-if100-$$
cleanup() { ip netns del "$few" 2>/dev/null; ip netns del "$many" 2>/dev/null; }
trap cleanup EXIT
ip netns add "$few" && ip netns add "$many" || { echo "skipped: ip netns add failed"; exit 0; }
ip -n "$few" link set lo up
ip -n "$many" link set lo up
for i in $(seq 1 99); do
    ip -n "$many" link add "br$i" type bridge || { echo "skipped: no bridge interfaces"; exit 0; }
    ip -n "$many" addr add "10.77.$((i / 250)).$((i % 250 + 1))/32" dev "br$i"
    ip -n "$many" link set "br$i" up
done
for ns in "$few" "$many"; do
    count=$(ip -n "$ns" -o link show | wc -l)
    echo "== $count interfaces"
    ip netns exec "$ns" "$bench" --crowds "" --levels "" --no-strace --no-settle "$@" 2>/dev/null |
        grep -E "rounds of|figure|status alone"
done
