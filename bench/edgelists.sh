#!/usr/bin/env bash
# Edge lists against matrices: every bench network written both ways (and
# gzip-compressed) gives the same result file, byte for byte; then the
# reading of a 100,000,000-link edge list, plain, gzip and gzip of many
# members, step by step,
# and the check and load of a 1,000,000-agent gzip edge list.
# Usage: bench/edgelists.sh [BUILD_DIR]   (default: build; WORK: scratch folder)
set -euo pipefail
cd "$(dirname "$0")/.."
build="$(cd "${1:-build}" && pwd)"
gen="$build/bench/gengraph"
work="${WORK:-$(mktemp -d)}"
[ -n "${WORK:-}" ] || trap 'rm -rf "$work"' EXIT

echo "== both ways"
for network in "random 2000 6 1" "pa 2000 6 11" "random 1000 10 3" "smallworld 1000 6 4" "smallworld 1000 10 5"; do
  read -r kind n degree seed <<<"$network"
  dir="$work/$kind-$n-$degree"
  mkdir -p "$dir"
  "$gen" --force "$dir/net.csv" "$kind" "$n" "$degree" "$seed" "$dir/net.csv"
  "$gen" --force "$dir/net.edges" "$kind" "$n" "$degree" "$seed" "$dir/net.edges"
  "$gen" --force "$dir/net.txt.gz" "$kind" "$n" "$degree" "$seed" "$dir/net.txt.gz"
  for mode in 0 1; do
    printf '3\n%s\nnet.csv,m.csv,0,40\nnet.edges,e.csv,0,40\nnet.txt.gz,g.csv,0,40\n' "$mode" >"$dir/joblist.csv"
    echo "5,10,15,20,25,30,1000" >"$dir/klist.csv"
    (cd "$dir" && "$build/ringflow" >/dev/null)
    cmp "$dir/m.csv" "$dir/e.csv"
    cmp "$dir/m.csv" "$dir/g.csv"
    echo "$kind $n agents, degree $degree, mode $mode: identical ($(wc -l <"$dir/m.csv") lines)"
  done
done

echo "== 100,000,000 links"
"$gen" --force "$work/big.edges" random 10000000 20 1 "$work/big.edges"
"$gen" --force "$work/big.gz" random 10000000 20 1 "$work/big.gz"
"$build/bench/benchread" "$work/big.edges" --threads 1 --repeat 1
"$build/bench/benchread" "$work/big.edges" --threads 15 --repeat 3
"$build/bench/benchread" "$work/big.gz" --threads 15 --repeat 1
# The same text as a gzip file of many members (4 MB of lines each,
# written by gengraph), whose members are inflated in parallel: gzip reads
# it as the plain text, and the graph's digest must be the plain file's.
"$gen" --force "$work/bigmembers.gz" --members 4 random 10000000 20 1 "$work/bigmembers.gz"
gzip -dc "$work/bigmembers.gz" | cmp - "$work/big.edges"
digest() { "$build/bench/benchread" "$1" --threads 15 --repeat "$2" | tee /dev/stderr | sed -n 's/^graph: digest //p'; }
plaindigest=$(digest "$work/big.edges" 1 2>/dev/null)
[ "$(digest "$work/bigmembers.gz" 1)" = "$plaindigest" ] || { echo "many-member gzip: a graph other than the plain file's" >&2; exit 1; }
rm -f "$work/big.edges" "$work/big.gz" "$work/bigmembers.gz"

echo "== 1,000,000 agents, 3,000,000 links, gzip: check and load"
"$gen" --force "$work/m1.txt.gz" random 1000000 6 3 "$work/m1.txt.gz"
"$build/bench/benchread" "$work/m1.txt.gz" --threads 15 --repeat 3
