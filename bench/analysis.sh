#!/usr/bin/env bash
# Wall time and peak memory of nimbrel-results analysis over generated results files,
# plain and encrypted:  bench/analysis.sh [BUILD] [COUNT...]   (default counts 1000 10000)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000 10000)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-10s %-10s %10s %14s\n' files kind "wall s" "peak RSS MiB"
for n in "${counts[@]}"; do
  for kind in plain encrypted; do
    dir="$work/$kind-$n"
    "$build/bench/results_gen" "$dir" "$n" $([ "$kind" = encrypted ] && echo --encrypted)
    key=()
    [ "$kind" = encrypted ] && key=(--key "$dir/author.pem")
    # Once to warm the page cache, then measured.
    "$build/tools/results/nimbrel-results" analysis "${key[@]}" "$dir" >/dev/null
    /usr/bin/time -f '%e %M' -o "$work/time" \
      "$build/tools/results/nimbrel-results" analysis "${key[@]}" "$dir" \
      --out "$work/report.html" --csv "$work/q.csv" --json "$work/a.json" >/dev/null 2>&1
    read -r wall rss <"$work/time"
    printf '%-10s %-10s %10s %14s\n' "$n" "$kind" "$wall" "$(awk "BEGIN{printf \"%.1f\", $rss/1024}")"
    rm -rf "$dir"
  done
done
