#!/usr/bin/env bash
# Fails when a file under src/ includes a folder above its own, or when two
# folders include each other (directly or round a longer circle). Top to
# bottom: app and ui, server, core, pairing, diagnostics, platform. Inside app/,
# top to bottom: main.cpp, desktop/, the runners in app/ itself, cli/,
# control/.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A level=([app]=6 [ui]=6 [server]=5 [core]=4 [pairing]=3 [diagnostics]=2 [platform]=1)
declare -A app_level=([app/main]=5 [app/desktop]=4 [app]=3 [app/cli]=2 [app/control]=1)

# The part of the tree a path under src/ belongs to: its top folder, or for
# app/ its subfolder (main.cpp stands on its own, above the rest).
part_of() {
    local path=$1 top=${1%%/*}
    if [[ $top != app ]]; then
        echo "$top"
    elif [[ $path == app/main.cpp ]]; then
        echo app/main
    elif [[ $path == app/*/* ]]; then
        local rest=${path#app/}
        echo "app/${rest%%/*}"
    else
        echo app
    fi
}

edges=$(mktemp)
trap 'rm -f "$edges" "$edges.err"' EXIT
status=0

while IFS= read -r -d '' file; do
    path=${file#src/}
    from=$(part_of "$path")
    from_top=${from%%/*}
    [[ -n ${level[$from_top]:-} ]] || continue
    while IFS= read -r included; do
        to=$(part_of "$included")
        to_top=${to%%/*}
        [[ $to != "$from" ]] || continue
        if [[ -z ${level[$to_top]:-} ]]; then
            echo "$file: includes unknown folder $to_top/" >&2
            status=1
            continue
        fi
        if [[ $from_top == app && $to_top == app && -z ${app_level[$to]:-} ]]; then
            echo "$file: includes unknown folder $to/" >&2
            status=1
            continue
        fi
        echo "$from $to" >>"$edges"
        if ((level[$to_top] > level[$from_top])); then
            echo "$file: $from_top/ includes $to_top/, which is above it" >&2
            status=1
        elif [[ $from_top == app && $to_top == app ]] && ((app_level[$to] > app_level[$from])); then
            echo "$file: $from includes $to, which is above it" >&2
            status=1
        fi
    done < <(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z]*/[^"]*\)".*|\1|p' "$file")
done < <(git ls-files -z --cached --others --exclude-standard -- 'src/*.h' 'src/*.cpp')

# A circle between folders: tsort reports one when the graph has a cycle.
if ! sort -u "$edges" | tsort >/dev/null 2>"$edges.err"; then
    echo "include circle between folders:" >&2
    cat "$edges.err" >&2
    status=1
fi

if ((status == 0)); then
    echo "Includes between folders:"
    sort "$edges" | uniq -c | awk '{printf "  %-12s -> %-12s %d\n", $2, $3, $1}'
fi
exit $status
