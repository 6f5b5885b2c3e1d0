#!/usr/bin/env bash
# The same threads cut into ranks: one MPI build (and, with BEFORE set,
# an earlier MPI build in turn with it) run as 1 rank x 8 threads, 2 x 4,
# 4 x 2 and 8 x 1 on one machine (mpirun --bind-to none), average mode,
# K 5,10,15,20,25,30,1000, on wormnet.csv and a 20,000-agent random network
# of degree 6 (bench/gengraph random 20000 6 1, as an edge list). Every shape
# of a round runs right after the others, so that they see the same load;
# every result file must equal the round's first. Prints each run's wall
# time and, per build and shape, the median over the rounds of its time
# over the 1 x 8 time of the same round.
# Usage: [BEFORE=OLD_MPI_BUILD] bench/rankshapes.sh [MPI_BUILD] [ROUNDS] [GENGRAPH]
#        (default: build-mpi 5 build/bench/gengraph)
set -euo pipefail
cd "$(dirname "$0")/.."
after="$PWD/${1:-build-mpi}/ringflow"
rounds="${2:-5}"
gengraph="${3:-$PWD/build/bench/gengraph}"
builds=("$after")
names=(after)
if [ -n "${BEFORE:-}" ]; then
  builds=("$(cd "$BEFORE" && pwd)/ringflow" "$after")
  names=(before after)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Open MPI asks for these to run as root, and for leave to start more ranks
# than a small machine has cores.
if [ "$(id -u)" = 0 ]; then
  export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
fi
export OMPI_MCA_rmaps_base_oversubscribe=1

cp bench/data/wormnet.csv "$work/wormnet.csv"
"$gengraph" random 20000 6 1 "$work/random20000.edges" >/dev/null

seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

shapes=("1 8" "2 4" "4 2" "8 1")
for network in wormnet.csv random20000.edges; do
  declare -A ratios=()
  for round in $(seq 1 "$rounds"); do
    for b in "${!builds[@]}"; do
      for shape in "${shapes[@]}"; do
        set -- $shape
        dir="$work/run"
        rm -rf "$dir" && mkdir -p "$dir"
        ln -s "$work/$network" "$dir/$network"
        printf '1\n1\n%s,out.csv,0,-1\n' "$network" >"$dir/joblist.csv"
        printf '5,10,15,20,25,30,1000\n' >"$dir/klist.csv"
        t=$(cd "$dir" && seconds env RINGFLOW_THREADS="$2" mpirun --bind-to none -n "$1" "${builds[$b]}")
        if [ "$shape" = "1 8" ]; then
          base=$t
          [ "$b" = 0 ] && cp "$dir/out.csv" "$work/first.csv"
        fi
        cmp "$dir/out.csv" "$work/first.csv"
        r=$(awk -v a="$t" -v b="$base" 'BEGIN { print a / b }')
        ratios["${names[$b]} $1x$2"]+="$r "
        printf '%s round %d %s %d x %d: %.2f s (%.3f of 1 x 8)\n' "$network" "$round" "${names[$b]}" "$1" "$2" "$t" "$r"
      done
    done
  done
  for b in "${!builds[@]}"; do
    for shape in "${shapes[@]}"; do
      set -- $shape
      median=$(printf '%s\n' ${ratios["${names[$b]} $1x$2"]} | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
      printf '%s %s %d x %d: median %.3f of 1 x 8\n' "$network" "${names[$b]}" "$1" "$2" "$median"
    done
  done
  unset ratios
done
