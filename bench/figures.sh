#!/usr/bin/env bash
# The performance figures of the README: both flow engines on the same
# networks and K values, twelve workers each, flows checked identical; then
# whole runs of the program on networks of 5,000 to 20,000 agents, to show
# how time and memory grow with N.
# Usage: bench/figures.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
gen="$build/bench/gengraph"
bench="$build/bench/benchflow"
k="5,10,15,20,25,30,1000"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$gen" random 2000 6 1 "$work/random2000.csv"
"$gen" pa 2000 6 11 "$work/pa2000.csv"
"$gen" random 1000 6 2 "$work/random1000d6.csv"
"$gen" random 1000 10 3 "$work/random1000d10.csv"
"$gen" smallworld 1000 6 4 "$work/smallworld1000d6.csv"
"$gen" smallworld 1000 10 5 "$work/smallworld1000d10.csv"

for name in random2000 pa2000 random1000d6 random1000d10 smallworld1000d6 smallworld1000d10; do
  echo "== $name"
  "$bench" "$work/$name.csv" "$k"
done
echo "== wormnet.csv, first 800 agents"
"$bench" bench/data/wormnet.csv "$k" --first 800
echo "== wormnet.csv, fast engine alone"
"$bench" bench/data/wormnet.csv "$k" --fast-only

# Whole runs in average mode, twelve workers: one network at a time, its
# matrix removed after its run (a 20,000-agent matrix takes 800 MB).
echo "== whole runs, average mode, K $k, 12 workers"
printf '1\n1\nnet.csv,out.csv,0,-1\n' > "$work/joblist.csv"
echo "$k" > "$work/klist.csv"
program="$(cd "$build" && pwd)/ringflow"
timed() {  # GNU time gives the peak memory too; bash's time the seconds alone
  if [ -x /usr/bin/time ]; then /usr/bin/time -f "$1: %e s, peak %M KB" "${@:2}"
  else TIMEFORMAT="$1: %R s"; time "${@:2}"; fi
}
for spec in "random 6 21" "pa 6 22" "random 20 23"; do
  read -r kind degree seed <<< "$spec"
  for n in 5000 10000 20000; do
    "$gen" "$kind" "$n" "$degree" "$seed" "$work/net.csv"
    (cd "$work" && RINGFLOW_THREADS=12 timed "$kind degree $degree, $n agents" "$program" > /dev/null)
    rm -f "$work/net.csv" "$work/out.csv"
  done
done
