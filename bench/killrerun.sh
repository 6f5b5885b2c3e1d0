#!/usr/bin/env bash
# Kills a multi-job run again and again at random moments, each time with a
# random one of SIGKILL, SIGTERM and SIGINT, reruns it in the same folder
# after every kill, and lets the last rerun finish; then compares every
# result file with those of a run that was never interrupted, and tells how
# much more processor time the interrupted runs took in all, per kill, and
# how many rows each kill made the runs compute again.
#
# The rows lost to a hard kill (SIGKILL): those the killed run had taken up
# in the job it ended in (one worker thread takes the job's rows in order,
# so its last progress line "P percent of job done", a share of the
# network's rows, tells how far it got), less those the next run resumes
# with ("Job J resumes with X of Y rows done."; none when it starts the job
# afresh, all when it keeps the job as finished). The row in progress at the
# kill counts as lost. A run stopped by SIGTERM or SIGINT saves every row it
# has finished, but its progress lines run on to the job's end as the called
# off rows are passed over, so for a stop only the rows the rerun resumes
# with are told.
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

cpu() {  # user + system seconds of one run of the program in folder $1, its output in $2
    (cd "$1" && /usr/bin/time -f "%U %S" -o ../time "$program" > "${2:-/dev/null}" 2>&1)
    tail -1 "$1/../time" | awk '{print $1 + $2}'
}

setup "$work/whole"
whole=$(cpu "$work/whole")

# The first row of each job.
firstrows=(0 0 $((n / 2)) 0)

# "J R S": the job that the run with output $1 ended in, the rows of it
# taken up by then (those it resumed with included), and S "stopped" when
# it was stopped, else "killed".
endedin() {
    awk -v n="$n" -v f1="${firstrows[1]}" -v f2="${firstrows[2]}" -v f3="${firstrows[3]}" '
        BEGIN { first[1] = f1; first[2] = f2; first[3] = f3; job = 0 }
        /^Current job: / { job = $3; rows = 0 }
        /resumes with/ { x = $5; gsub(",", "", x); rows = x + 0 }
        / percent of job done$/ { r = int($1 * n / 100 + 0.5) - first[job]; if (r > rows) rows = r }
        /^Stopped; rerun to resume\.$/ { stopped = 1 }
        END { print job, rows, (stopped ? "stopped" : "killed") }' "$1"
}

# The rows of job $2 that the run with output $1 starts from: "unknown"
# when it was killed before it told (before its resume line or first row).
startsfrom() {
    awk -v job="$2" '
        /^Current job: / { if ($3 == job) { found = 1; next } if (!found) { print "all"; done = 1; exit } }
        found && /resumes with/ { x = $5; gsub(",", "", x); print x + 0; done = 1; exit }
        found && / percent of job done$/ { print 0; done = 1; exit }
        END { if (!done) print (found ? "unknown" : "all") }' "$1"
}

setup "$work/killed"
total=0
signals=(KILL TERM INT)
for ((i = 1; i <= kills; i++)); do
    start=$(date +%s.%N)
    # A command put in the background by a script starts with SIGINT
    # ignored, which the program would keep ignoring.
    rm -f "$work/time"
    (cd "$work/killed" && RINGFLOW_TEST_CHECKPOINT_MS=200 exec env --default-signal=INT \
        /usr/bin/time -f "%U %S" -o ../time "$program" > "../out.$i" 2>&1) &
    pid=$!
    sleep "$(awk -v r=$RANDOM 'BEGIN { printf "%.2f", 0.3 + 0.9 * r / 32767 }')"
    sig=${signals[RANDOM % 3]}
    # /usr/bin/time's child is the program
    child=$(pgrep -P "$pid" -f "$program" || true)
    [ -n "$child" ] && kill -s "$sig" $child 2>/dev/null || true
    ended=0
    wait "$pid" && ended=1
    # The batches of the checkpoint the kill left, each beginning with "RFB1".
    batches[i]=$(cat "$work"/killed/*.ringflow-checkpoint 2>/dev/null | grep -aoF RFB1 | wc -l || true)
    [ -s "$work/time" ] && total=$(tail -1 "$work/time" | awk -v t="$total" '{print t + $1 + $2}')
    [ "$ended" -eq 0 ] || { echo "kill $i came after the run had ended"; break; }
    echo "kill $i: SIG$sig after $(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN {printf "%.2f", e - s}') s"
done
last=$(RINGFLOW_TEST_CHECKPOINT_MS=200 cpu "$work/killed" "$work/out.$i")
lost=0 most=0 hard=0 share=0
for ((k = 1; k < i; k++)); do
    read -r job taken how < <(endedin "$work/out.$k")
    # A rerun killed before it told leaves the checkpoint to the one after.
    next=$((k + 1))
    from=$(startsfrom "$work/out.$next" "$job")
    while [ "$from" = unknown ] && [ "$next" -lt "$i" ]; do
        next=$((next + 1))
        from=$(startsfrom "$work/out.$next" "$job")
    done
    [ "$from" = unknown ] && from=0
    if [ "$how" = stopped ]; then
        echo "kill $k: stopped in job $job; the rerun starts from ${from/all/all its} rows"
        continue
    fi
    [ "$from" = all ] && from=$taken
    rows=$((taken > from ? taken - from : 0))
    hard=$((hard + 1))
    lost=$((lost + rows))
    [ "$rows" -gt "$most" ] && most=$rows || true
    # Against the mean batch of the checkpoint it resumes from.
    part=$(awk -v r="$rows" -v x="$from" -v b="${batches[k]}" 'BEGIN { printf "%.2f", (b > 0 && x > 0) ? r * b / x : 0 }')
    share=$(awk -v s="$share" -v p="$part" 'BEGIN { print (p > s) ? p : s }')
    echo "kill $k: killed in job $job after $taken rows; the rerun starts from $from (${batches[k]} batches): $rows rows again, $part batches"
done
total=$(awk -v t="$total" -v l="$last" 'BEGIN {print t + l}')
for f in a.csv b.csv; do
    cmp "$work/whole/$f" "$work/killed/$f" && echo "$f: identical"
done
leftover=$(cd "$work/killed" && ls -A | grep -v -e '^a.csv$' -e '^b.csv$' -e '^network.csv$' -e '^klist.csv$' \
    -e '^joblist.csv$' -e '^run.err$' || true)
[ -z "$leftover" ] || echo "left behind: $leftover"
awk -v w="$whole" -v t="$total" -v k="$i" 'BEGIN {
    printf "uninterrupted: %.2f s of processor time; with %d kills: %.2f s; extra per kill: %.3f s\n", w, k - 1, t, (t - w) / (k - 1) }'
awk -v l="$lost" -v m="$most" -v h="$hard" -v s="$share" 'BEGIN {
    printf "rows computed again after %d hard kills: %d in all, %.1f per kill, at most %d after one; at most %.2f mean batches after one\n",
        h, l, (h > 0 ? l / h : 0), m, s }'
