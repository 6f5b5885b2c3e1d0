#!/usr/bin/env bash
# Whole runs of the program as networks grow: time and peak memory of each
# run, for one build or for two builds side by side (an earlier one, BEFORE,
# and the one under test, AFTER), on the same networks and job lists.
#
#   BEFORE=/path/to/old/ringflow AFTER=build/ringflow bench/scale.sh [GROUP...]
#
# GROUPs (default: sparse dense validate bilateral wormnet write):
#   sparse     random and preferential attachment networks of degree 6
#   dense      random networks of degree 20
#   validate   the check of a large matrix alone: job 1 names it, job 2 a
#              missing file, so that the run stops right after job 1's check
#   bilateral  a bilateral run (every flow written), for its peak memory
#   wormnet    bench/data/wormnet.csv whole
#   write      bench/benchwrite: the result writer against a plain write
#
# Every network comes from bench/gengraph with a fixed seed; every run takes
# place in a fresh job folder under one temporary folder (WORK, default: one
# made by mktemp under TMPDIR), with the job list "1", "1" (average mode, or
# "0" for bilateral), "net.csv,out.csv,0,-1" and the K list
# 5,10,15,20,25,30,1000, twelve workers (RINGFLOW_THREADS=12). The two
# builds run in turn (BEFORE, AFTER, BEFORE, AFTER, ...) so that both meet the
# same load, and every result file is compared byte for byte with the first
# BEFORE run's (or AFTER's first, with one build): a difference stops the
# script with the two files' names kept.
#
# Environment:
#   BEFORE      earlier build's ringflow (optional)
#   AFTER       build under test (default: build/ringflow)
#   BUILD       build folder of gengraph and benchwrite (default: build)
#   ROUNDS      runs of each build per network (default: 3)
#   BUDGET      seconds: a network whose runs have taken this long gets no
#               further rounds (default: 0, no limit); the count is printed
#   SIZES       numbers of agents (default: "5000 10000 20000")
#   DENSESIZES  numbers of agents of the dense group (default: SIZES)
#   BILATERAL   agents of the bilateral run (default: 5000)
#   VALIDATE    agents of the validated matrix (default: 20000)
#
# Each line: network, agents, runs, then per build the median wall time
# (min-max) and the median peak memory, then BEFORE/AFTER of both medians.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD:-build}"
gen="$build/bench/gengraph"
after="$(realpath "${AFTER:-$build/ringflow}")"
before=""
if [ -n "${BEFORE:-}" ]; then before="$(realpath "$BEFORE")"; fi
rounds="${ROUNDS:-3}"
budget="${BUDGET:-0}"
sizes="${SIZES:-5000 10000 20000}"
densesizes="${DENSESIZES:-$sizes}"
klist="5,10,15,20,25,30,1000"
groups=("$@")
if [ ${#groups[@]} -eq 0 ]; then groups=(sparse dense validate bilateral wormnet write); fi

if [ -n "${WORK:-}" ]; then
  work="$WORK"; mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
minmax() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s-%s", lo, hi }'; }

# network FILE KIND AGENTS DEGREE SEED: makes the network once.
network() {
  if [ ! -f "$1" ]; then "$gen" "$2" "$3" "$4" "$5" "$1" >/dev/null; fi
}

# timed BIN DIR: one whole run in DIR; appends "seconds kB exit" to DIR/times.
timed() {
  local rc=0
  (cd "$2" && rm -f out.csv && RINGFLOW_THREADS=12 /usr/bin/time -o time.txt -f "%e %M" "$1" >stdout.txt 2>stderr.txt) || rc=$?
  echo "$(tail -n 1 "$2/time.txt") $rc" >>"$2/times"
}

# check DIR NAME: the run's result file (or, for a run that wrote none, its
# messages) against the first run's.
check() {
  local result="$1/out.csv"
  if [ ! -f "$result" ]; then result="$1/stdout.txt"; fi
  if [ ! -f "$1/first.$2" ]; then
    mv "$result" "$1/first.$2"
  elif ! cmp "$1/first.$2" "$result"; then
    mv "$result" "$1/differs.$2"
    echo "RESULTS DIFFER: $1/first.$2 and $1/differs.$2 (kept)" >&2
    trap - EXIT
    exit 1
  fi
}

# summary DIR: "median (min-max) memory" of one build's runs.
summary() {
  local t m
  t=$(awk '{ print $1 }' "$1/times" | median)
  m=$(awk '{ print $2 }' "$1/times" | median)
  printf '%s s (%s) %s MB' "$t" "$(awk '{ print $1 }' "$1/times" | minmax)" "$(awk -v m="$m" 'BEGIN { printf "%.0f", m / 1024 }')"
}

# compare LABEL AGENTS DIR: runs both builds in turn in copies of DIR.
compare() {
  local label="$1" agents="$2" dir="$3" runs=0 spent=0 start
  local builds=(after) ; if [ -n "$before" ]; then builds=(before after); fi
  for b in "${builds[@]}"; do
    rm -rf "$dir.$b"; mkdir "$dir.$b"
    for f in "$dir"/*; do ln -s "$(realpath "$f")" "$dir.$b/$(basename "$f")"; done
  done
  while [ "$runs" -lt "$rounds" ]; do
    if [ "$budget" != 0 ] && [ "$spent" -ge "$budget" ]; then break; fi
    start=$SECONDS
    for b in "${builds[@]}"; do
      if [ "$b" = before ]; then timed "$before" "$dir.$b"; else timed "$after" "$dir.$b"; fi
      check "$dir.$b" "$b"
    done
    runs=$((runs + 1)); spent=$((spent + SECONDS - start))
  done
  if [ -n "$before" ]; then cmp "$dir.before/first.before" "$dir.after/first.after" || {
    echo "RESULTS DIFFER: $dir.before/first.before and $dir.after/first.after (kept)" >&2; trap - EXIT; exit 1; }
  fi
  local line
  line=$(printf '%-28s %6s %s runs' "$label" "$agents" "$runs")
  for b in "${builds[@]}"; do line="$line | $b $(summary "$dir.$b")"; done
  if [ -n "$before" ]; then
    line="$line | ratio $(paste -d' ' <(awk '{ print $1 }' "$dir.before/times" | median) <(awk '{ print $1 }' "$dir.after/times" | median) |
      awk '{ printf "%.2f", $1 / $2 }') x time, $(paste -d' ' <(awk '{ print $2 }' "$dir.before/times" | median) <(awk '{ print $2 }' "$dir.after/times" | median) |
      awk '{ printf "%.2f", $1 / $2 }') x memory"
  fi
  echo "$line"
  echo "  exit codes: $(for b in "${builds[@]}"; do printf '%s %s; ' "$b" "$(awk '{ printf "%s ", $3 }' "$dir.$b/times")"; done)load $(cut -d' ' -f1-3 /proc/loadavg)"
  # The result files are large; only the first runs' are kept, and those
  # only until the next network.
  rm -rf "$dir.before" "$dir.after"
}

# job DIR MATRIX MODE: a job folder of one job on MATRIX.
job() {
  mkdir -p "$1"
  ln -sf "$(realpath "$2")" "$1/net.csv"
  printf '1\n%s\nnet.csv,out.csv,0,-1\n' "$3" >"$1/joblist.csv"
  printf '%s\n' "$klist" >"$1/klist.csv"
}

# seed BASE AGENTS: the fixed seed of a network, BASE + 1, 2, 3 for 5,000,
# 10,000, 20,000 agents (BASE * 100000 + AGENTS for other sizes), so that
# a network keeps its seed whichever sizes one call measures.
seed() {
  case "$2" in
    5000) echo $(($1 + 1)) ;;
    10000) echo $(($1 + 2)) ;;
    20000) echo $(($1 + 3)) ;;
    *) echo $(($1 * 100000 + $2)) ;;
  esac
}

# whole KIND DEGREE BASE: one network per size.
whole() {
  local kind="$1" degree="$2" n s
  for n in $sizes_now; do
    s=$(seed "$3" "$n")
    network "$work/$kind$n-$degree.csv" "$kind" "$n" "$degree" "$s"
    job "$work/job-$kind$n-$degree" "$work/$kind$n-$degree.csv" 1
    compare "$kind degree $degree (seed $s)" "$n" "$work/job-$kind$n-$degree"
  done
}

echo "ringflow side by side; before: ${before:-none}; after: $after"
echo "$(date -u '+%F %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for group in "${groups[@]}"; do
  echo "== $group"
  case "$group" in
    sparse)
      sizes_now="$sizes"
      whole random 6 100
      whole pa 6 110
      ;;
    dense)
      sizes_now="$densesizes"
      whole random 20 120
      ;;
    validate)
      n="${VALIDATE:-20000}"
      network "$work/random$n-6.csv" random "$n" 6 "$(seed 100 "$n")"
      dir="$work/job-validate$n"
      job "$dir" "$work/random$n-6.csv" 1
      printf '2\n1\nnet.csv,out.csv,0,-1\nmissing.csv,out2.csv,0,-1\n' >"$dir/joblist.csv"
      compare "check of random degree 6" "$n" "$dir"
      ;;
    bilateral)
      n="${BILATERAL:-5000}"
      network "$work/random$n-6.csv" random "$n" 6 "$(seed 100 "$n")"
      job "$work/job-bilateral$n" "$work/random$n-6.csv" 0
      df -h "$work" | tail -n 1
      compare "bilateral, random degree 6" "$n" "$work/job-bilateral$n"
      ;;
    wormnet)
      job "$work/job-wormnet" bench/data/wormnet.csv 1
      compare "wormnet.csv" 2445 "$work/job-wormnet"
      ;;
    write)
      n="${BILATERAL:-5000}"
      "$build/bench/benchwrite" "$work/write.csv" "$n" 7
      rm -f "$work/write.csv"
      ;;
    *) echo "unknown group $group" >&2; exit 2 ;;
  esac
done
