#!/usr/bin/env bash
# The MPI figure of the README: the whole of wormnet.csv in average mode,
# K 5,10,15,20,25,30,1000, as 4 MPI ranks of 3 worker threads each against
# one process of 12 worker threads (the program built without MPI), on this
# machine. The two run in turn, RUNS times each, so that both see the same
# load; every pair's result files must be identical. Prints each run's wall
# time, the ratio of each pair and the median ratio.
# Usage: bench/ranks.sh [PLAIN_BUILD] [MPI_BUILD] [RUNS]   (default: build build-mpi 3)
set -euo pipefail
cd "$(dirname "$0")/.."
plain="$PWD/${1:-build}/ringflow"
mpi="$PWD/${2:-build-mpi}/ringflow"
runs="${3:-3}"
network="$PWD/bench/data/wormnet.csv"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Open MPI asks for these to run as root.
if [ "$(id -u)" = 0 ]; then
  export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
fi

folder() {
  mkdir -p "$1"
  ln -sf "$network" "$1/wormnet.csv"
  printf '1\n1\nwormnet.csv,wormnet-average.csv,0,-1\n' >"$1/joblist.csv"
  printf '5,10,15,20,25,30,1000\n' >"$1/klist.csv"
}

# Wall seconds of a command run in a folder, its output thrown away.
seconds() {
  local dir=$1
  shift
  local start end
  start=$(date +%s.%N)
  (cd "$dir" && "$@" >/dev/null)
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

ratios=()
for run in $(seq 1 "$runs"); do
  folder "$work/single$run"
  folder "$work/ranks$run"
  single=$(seconds "$work/single$run" env RINGFLOW_THREADS=12 "$plain")
  ranks=$(seconds "$work/ranks$run" env RINGFLOW_THREADS=3 mpirun --bind-to none -n 4 "$mpi")
  cmp "$work/single$run/wormnet-average.csv" "$work/ranks$run/wormnet-average.csv"
  ratio=$(awk -v a="$ranks" -v b="$single" 'BEGIN { print a / b }')
  ratios+=("$ratio")
  printf 'run %d: 1 x 12 threads %.2f s, 4 ranks x 3 threads %.2f s, ratio %.3f, files identical\n' \
    "$run" "$single" "$ranks" "$ratio"
done
printf 'median ratio (4 x 3 / 1 x 12): %.3f\n' "$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')"
