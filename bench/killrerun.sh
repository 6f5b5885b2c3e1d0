#!/usr/bin/env bash
# Kills a multi-job run again and again at random moments, each time with a
# random one of SIGKILL, SIGTERM and SIGINT, reruns it in the same folder
# after every kill, and lets the last rerun finish; then compares every
# result file with those of a run that was never interrupted, and tells how
# much more processor time the interrupted runs took in all, per kill.
#
#   bench/killrerun.sh RINGFLOW NETWORK [KILLS]
#
# The job list: three jobs over NETWORK in average mode (its two halves
# into their own files, then the whole network appended to the first's
# file), K values 5,10,15,20,25,30,1000, one worker thread. Batches come every 200 ms
# (the test hook RINGFLOW_TEST_CHECKPOINT_MS), so that a kill every second
# or less still lets the run go on; a kill then recomputes at most the rows
# of one batch, plus what every run does before its first row (validation
# and loading the network).
set -euo pipefail
program=$(realpath "$1")
network=$(realpath "$2")
kills=${3:-50}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export RINGFLOW_THREADS=1

setup() {
    mkdir -p "$1"
    ln -s "$network" "$1/network.csv"
    echo "5,10,15,20,25,30,1000" > "$1/klist.csv"
    n=$(wc -l < "$network")
    printf '3\n1\nnetwork.csv,a.csv,0,%d\nnetwork.csv,b.csv,%d,-1\nnetwork.csv,a.csv,0,-1\n' \
        $((n / 2)) $((n / 2)) > "$1/joblist.csv"
}

cpu() {  # user + system seconds of one run of the program in folder $1
    (cd "$1" && /usr/bin/time -f "%U %S" -o ../time "$program" > /dev/null 2>&1)
    tail -1 "$1/../time" | awk '{print $1 + $2}'
}

setup "$work/whole"
whole=$(cpu "$work/whole")

setup "$work/killed"
total=0
signals=(KILL TERM INT)
for ((i = 1; i <= kills; i++)); do
    start=$(date +%s.%N)
    # A command put in the background by a script starts with SIGINT
    # ignored, which the program would keep ignoring.
    rm -f "$work/time"
    (cd "$work/killed" && RINGFLOW_TEST_CHECKPOINT_MS=200 exec env --default-signal=INT \
        /usr/bin/time -f "%U %S" -o ../time "$program" > /dev/null 2>&1) &
    pid=$!
    sleep "$(awk -v r=$RANDOM 'BEGIN { printf "%.2f", 0.3 + 0.9 * r / 32767 }')"
    sig=${signals[RANDOM % 3]}
    # /usr/bin/time's child is the program
    child=$(pgrep -P "$pid" -f "$program" || true)
    [ -n "$child" ] && kill -s "$sig" $child 2>/dev/null || true
    ended=0
    wait "$pid" && ended=1
    [ -s "$work/time" ] && total=$(tail -1 "$work/time" | awk -v t="$total" '{print t + $1 + $2}')
    [ "$ended" -eq 0 ] || { echo "kill $i came after the run had ended"; break; }
    echo "kill $i: SIG$sig after $(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN {printf "%.2f", e - s}') s"
done
last=$(RINGFLOW_TEST_CHECKPOINT_MS=200 cpu "$work/killed")
total=$(awk -v t="$total" -v l="$last" 'BEGIN {print t + l}')
for f in a.csv b.csv; do
    cmp "$work/whole/$f" "$work/killed/$f" && echo "$f: identical"
done
leftover=$(cd "$work/killed" && ls -A | grep -v -e '^a.csv$' -e '^b.csv$' -e '^network.csv$' -e '^klist.csv$' \
    -e '^joblist.csv$' -e '^run.err$' || true)
[ -z "$leftover" ] || echo "left behind: $leftover"
awk -v w="$whole" -v t="$total" -v k="$i" 'BEGIN {
    printf "uninterrupted: %.2f s of processor time; with %d kills: %.2f s; extra per kill: %.3f s\n", w, k - 1, t, (t - w) / (k - 1) }'
