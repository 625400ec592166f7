#!/usr/bin/env bash
# How large the built interface is as the native build embeds it: every file of the build,
# Brotli-compressed at quality 11, one by one. Usage: compressed-size.sh [build directory]
set -euo pipefail
dist=${1:-$(cd "$(dirname "$0")/.." && pwd)/dist}
reference=378381
target=250000

[ -d "$dist" ] || { echo "no build at $dist (run npm run build)" >&2; exit 1; }
total_raw=0
total=0
while IFS= read -r -d '' f; do
    raw=$(stat -c %s "$f")
    packed=$(brotli -q 11 -c -- "$f" | wc -c)
    printf '%10d %10d  %s\n' "$raw" "$packed" "${f#"$dist"/}"
    total_raw=$((total_raw + raw))
    total=$((total + packed))
done < <(find "$dist" -type f -print0 | sort -z)
printf '%10d %10d  total (raw, Brotli q11)\n' "$total_raw" "$total"
echo "reference table: $reference bytes; target once every page exists: at most $target bytes"
awk -v a="$total" -v r="$reference" 'BEGIN { printf "ratio to the reference: %.3f\n", a / r }'
