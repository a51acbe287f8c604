#!/usr/bin/env bash
# Runs the example host and judges how it ended.
#
#   demo-runs.sh repeat N DEMO [ARGS...]
#       N runs in a row; stops at the first that fails, naming it. Each run keeps its saved photos
#       in a cache folder of its own.
#   demo-runs.sh expect STATUS out|err|err-only PATTERN DEMO [ARGS...]
#       One run, which must exit with STATUS and print a line matching PATTERN (extended regular
#       expression) on its stdout or stderr; with `err-only`, stderr must hold that one line only.
#   demo-runs.sh expect-without-packs STATUS out|err|err-only PATTERN DEMO [ARGS...]
#       The same, with the demo and the two libraries beside it copied to a folder of their own,
#       the model packs left behind.
set -uo pipefail

mode="${1:-}"
shift || true
case "$mode" in
repeat)
    runs="$1"
    shift
    cache="$(mktemp -d)"
    trap 'rm -rf "$cache"' EXIT
    for ((i = 1; i <= runs; i++)); do
        start=$SECONDS
        log="$cache/run-$i.log"
        if XDG_CACHE_HOME="$cache/$i" "$@" >"$log" 2>&1; then
            echo "run $i of $runs: done in $((SECONDS - start)) s"
            rm -rf "$cache/$i"
        else
            status=$?
            echo "run $i of $runs: FAILED (exit $status) after $((SECONDS - start)) s; its output:"
            cat "$log"
            exit 1
        fi
    done
    echo "$runs of $runs runs done"
    ;;
expect)
    want="$1" stream="$2" pattern="$3"
    shift 3
    out="$(mktemp)" err="$(mktemp)"
    trap 'rm -f "$out" "$err"' EXIT
    "$@" >"$out" 2>"$err"
    status=$?
    file="$out"
    [ "$stream" != out ] && file="$err"
    fail=""
    [ "$status" -eq "$want" ] || fail="exit $status, not $want"
    grep -Eq -- "$pattern" "$file" || fail="${fail:+$fail; }no line matching '$pattern' on std${stream%-only}"
    if [ "$stream" = err-only ] && [ "$(grep -vc '^$' "$err")" -ne 1 ]; then
        fail="${fail:+$fail; }stderr holds more than the one line"
    fi
    if [ -n "$fail" ]; then
        echo "FAILED: $fail"
        echo "--- stdout"; cat "$out"
        echo "--- stderr"; cat "$err"
        exit 1
    fi
    echo "as expected: exit $status and"; grep -E -- "$pattern" "$file"
    ;;
expect-without-packs)
    demo="$4"
    alone="$(mktemp -d)"
    trap 'rm -rf "$alone"' EXIT
    cp "$demo" "$(dirname "$demo")/libTavrexKit.so" "$(dirname "$demo")/libTavrexMLCore.so" "$alone/"
    LD_LIBRARY_PATH="$alone" bash "$0" expect "$1" "$2" "$3" "$alone/$(basename "$demo")" "${@:5}"
    exit
    ;;
*)
    echo "usage: demo-runs.sh repeat N DEMO [ARGS...] | expect[-without-packs] STATUS out|err|err-only PATTERN DEMO [ARGS...]" >&2
    exit 2
    ;;
esac
