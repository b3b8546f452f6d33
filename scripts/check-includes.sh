#!/usr/bin/env bash
# Fails when a file under src/ includes a folder above its own, or when two
# folders include each other (directly or round a longer circle). Top to
# bottom: app and ui, server, pairing, diagnostics, platform.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A level=([app]=5 [ui]=5 [server]=4 [pairing]=3 [diagnostics]=2 [platform]=1)

edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
status=0

while IFS= read -r -d '' file; do
    from=${file#src/}
    from=${from%%/*}
    [[ -n ${level[$from]:-} ]] || continue
    while IFS= read -r to; do
        [[ -n $to && $to != "$from" ]] || continue
        if [[ -z ${level[$to]:-} ]]; then
            echo "$file: includes unknown folder $to/" >&2
            status=1
            continue
        fi
        echo "$from $to" >>"$edges"
        if ((level[$to] > level[$from])); then
            echo "$file: $from/ includes $to/, which is above it" >&2
            status=1
        fi
    done < <(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z]*\)/.*|\1|p' "$file")
done < <(git ls-files -z --cached --others --exclude-standard -- 'src/*.h' 'src/*.cpp')

# A circle between folders: tsort reports one when the graph has a cycle.
if ! sort -u "$edges" | tsort >/dev/null 2>"$edges.err"; then
    echo "include circle between folders:" >&2
    cat "$edges.err" >&2
    status=1
fi
rm -f "$edges.err"

if ((status == 0)); then
    echo "Includes between folders:"
    sort "$edges" | uniq -c | awk '{printf "  %-12s -> %-12s %d\n", $2, $3, $1}'
fi
exit $status
