#!/usr/bin/env bash
# The performance figures of the README: both flow engines on the same
# networks and K values, twelve workers each, flows checked identical; then
# whole runs of the program on networks of 5,000 to 20,000 agents, to show
# how time and memory grow with N (bench/scale.sh).
# Usage: [BEFORE=OLD_RINGFLOW] bench/figures.sh [BUILD_DIR]   (default: build)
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

# Whole runs of the program as networks grow (5,000 to 20,000 agents), time
# and peak memory, side by side with an earlier build when BEFORE names its
# ringflow; see bench/scale.sh.
echo "== whole runs as networks grow"
BUILD="$build" AFTER="$build/ringflow" bench/scale.sh
