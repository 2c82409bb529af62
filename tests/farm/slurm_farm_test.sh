#!/bin/bash
# curvix-farm on a real Slurm, on this one machine: a munged with a key of its
# own, a slurmctld and two slurmd (nodes n1 and n2, two CPUs each), every
# file of theirs in a temporary folder and every port one that nothing else
# listens on. The farm stage of tools/test-all.sh runs it as root.
#
# A 96-frame sequence in chunks of 12, over two arrays (the cluster's
# MaxArraySize is 5, so 8 chunks need two). One task is cancelled while its
# chunk renders; status must say so, resume must complete it, and every frame
# and the manifest must equal one curvix-render run of the whole range. The
# folder holds a name that a shell would run, a '%' that Slurm would expand
# and quotes; none may change what a command or a path does.
#
#   CURVIX_SLURM_TEST=1 tests/farm/slurm_farm_test.sh CURVIX_FARM
#
# Every daemon it started is stopped on the way out, on failure too.
set -uo pipefail

if [[ ${CURVIX_SLURM_TEST:-} != 1 ]]; then
    echo "not run: it starts Slurm's daemons; tools/test-all.sh farm runs it (as root)"
    exit 77
fi
started=$SECONDS
say() { echo "farm test, $((SECONDS - started)) s: $*" >&2; }
fail() {
    say "FAILED: $*"
    exit 1
}
[[ $# -eq 1 && -x $1 ]] || fail "usage: CURVIX_SLURM_TEST=1 $0 CURVIX_FARM"
[[ $(id -u) -eq 0 ]] || fail "needs root: slurmd runs every job's processes"
farm=$(realpath -- "$1")
render=$(dirname -- "$farm")/curvix-render
for program in munged slurmctld slurmd sbatch squeue scontrol scancel sinfo ffmpeg sha256sum; do
    command -v "$program" >/dev/null || fail "$program is not installed (tools/install-deps.sh installs it)"
done

# A hang anywhere ends well inside ctest's own limit, through finish, which
# prints the end of every daemon's log: a timeout that says nothing helps no one.
limit=${CURVIX_FARM_TEST_LIMIT:-480}
(
    # Its sleep must go with it, or the sleep keeps ctest's pipe open.
    trap 'kill "$nap" 2>/dev/null; exit 0' TERM
    sleep "$limit" >/dev/null 2>&1 </dev/null &
    nap=$!
    wait "$nap" || exit 0
    echo "farm test: no end after $limit s; stopping it" >&2
    kill -TERM $$
    sleep 5
    pkill -TERM -P $$
) &
watchdog=$!

work=$(mktemp -d /tmp/curvix-farm-slurm.XXXXXX) || fail "cannot make a temporary folder"
# munged serves its socket only where every folder above it may be entered.
chmod 755 "$work"
daemons=()
finish() {
    local status=$? pid i
    trap - EXIT INT TERM HUP
    kill "$watchdog" 2>/dev/null && wait "$watchdog" 2>/dev/null
    # Jobs first, through the cluster itself, so that no job step outlives
    # its slurmd; then the daemons, by the numbers they were started with.
    if [[ -n ${SLURM_CONF:-} ]] && ((${#daemons[@]} > 1)); then
        mapfile -t jobs < <(timeout 10 squeue --noheader --format=%A 2>/dev/null)
        ((${#jobs[@]})) && timeout 10 scancel "${jobs[@]}" 2>/dev/null
        for ((i = 0; i < 50; i++)); do
            [[ -z $(timeout 10 squeue --noheader --format=%A 2>/dev/null) ]] && break
            sleep 0.2
        done
    fi
    for ((i = ${#daemons[@]} - 1; i >= 0; i--)); do kill -TERM "${daemons[i]}" 2>/dev/null; done
    for pid in "${daemons[@]}"; do
        for ((i = 0; i < 100; i++)); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    if ((status != 0)); then
        for log in "$work"/slurm/log/*; do
            [[ -f $log ]] && { say "--- the end of ${log##*/}"; tail -n 15 -- "$log" >&2; }
        done
    fi
    rm -rf -- "$work"
    say "status $status"
    exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Three consecutive ports that nothing listens on, from a random start below
# the kernel's range for outgoing connections.
listening=" "
for table in /proc/net/tcp /proc/net/tcp6; do
    [[ -r $table ]] || continue
    while read -r _ local _ state _; do
        [[ $state == 0A ]] && listening+="$((16#${local##*:})) "
    done < <(tail -n +2 "$table")
done
port=$((20000 + RANDOM % 10000))
while [[ $listening == *" $port "* || $listening == *" $((port + 1)) "* ||
    $listening == *" $((port + 2)) "* ]]; do
    port=$((port + 3))
done

# The cluster.
cluster=$work/slurm
mkdir -p "$cluster"/{state,log,spool/n1,spool/n2} || fail "cannot make the cluster's folders"
mkdir -m 700 "$cluster/munge" && mkdir -m 755 "$cluster/munge-socket" || fail "cannot make munge's folders"
head -c 1024 /dev/urandom >"$cluster/munge/munge.key" && chmod 400 "$cluster/munge/munge.key" ||
    fail "cannot make munge's key"
socket=$cluster/munge-socket/munge.socket
munged -F --socket="$socket" --key-file="$cluster/munge/munge.key" --pid-file="$cluster/munge/munged.pid" \
    --log-file="$cluster/log/munged.log" --seed-file="$cluster/munge/munged.seed" \
    >>"$cluster/log/munged.log" 2>&1 &
daemons+=($!)
host=$(hostname -s)
cat >"$cluster/slurm.conf" <<EOF
ClusterName=curvixfarmtest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$port
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$cluster/state
SlurmdSpoolDir=$cluster/spool/%n
SlurmctldPidFile=$cluster/slurmctld.pid
SlurmdPidFile=$cluster/slurmd-%n.pid
SlurmctldLogFile=$cluster/log/slurmctld.log
SlurmdLogFile=$cluster/log/slurmd-%n.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=none
MailProg=/bin/true
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
MaxArraySize=5
KillWait=10
NodeName=n1 NodeHostname=$host NodeAddr=127.0.0.1 Port=$((port + 1)) CPUs=2 State=UNKNOWN
NodeName=n2 NodeHostname=$host NodeAddr=127.0.0.1 Port=$((port + 2)) CPUs=2 State=UNKNOWN
PartitionName=farm Nodes=n1,n2 Default=YES MaxTime=INFINITE State=UP
EOF
# slurmd always starts a cgroup plugin, and guessing which one fails where
# nothing is mounted on /sys/fs/cgroup (a chroot, a container); with no
# cgroup-based plugin configured, the first version's plugin asks for no
# mount at all.
printf 'CgroupPlugin=cgroup/v1\nCgroupAutomount=no\n' >"$cluster/cgroup.conf"
export SLURM_CONF=$cluster/slurm.conf
for ((i = 0; i < 50; i++)); do
    [[ -S $socket ]] || ! kill -0 "${daemons[0]}" 2>/dev/null && break
    sleep 0.1
done
[[ -S $socket ]] || fail "munged did not start"
slurmctld -D -i >>"$cluster/log/slurmctld.err" 2>&1 &
daemons+=($!)
for node in n1 n2; do
    slurmd -D -N "$node" >>"$cluster/log/slurmd-$node.err" 2>&1 &
    daemons+=($!)
done
say "munged is up; starting slurmctld and two slurmd for $host"
# sinfo waits for an answer as long as the cluster's message timeout, so
# the wait is bounded by time, not by tries.
node_states() { timeout 15 sinfo --noheader --Node --format='%N %T' 2>&1 | sort | tr '\n' ' '; }
deadline=$((SECONDS + 60))
while [[ $(node_states) != "n1 idle n2 idle " ]] && ((SECONDS < deadline)); do sleep 0.2; done
[[ $(node_states) == "n1 idle n2 idle " ]] || fail "the nodes did not come up: $(node_states)"
say "a cluster of two nodes on ports $port-$((port + 2)) is up"

# Accounting is off here, so curvix-farm must never ask sacct.
mkdir -p "$work/shim" && printf '#!/bin/sh\ntouch "%s/sacct-was-called"\nexit 1\n' "$work" >"$work/shim/sacct" &&
    chmod +x "$work/shim/sacct" || fail "cannot write the sacct shim"
export PATH=$work/shim:$PATH

# The render's folder, named to be run by a careless shell, and a farm folder
# with a pattern for Slurm's file names.
place="$work/render/it's a \$(touch PWNED) \`touch PWNED\` ; * folder"
mkdir -p -- "$place/out" "$place/single" && cd -- "$place" || fail "cannot make the render's folder"
ffmpeg -v error -f lavfi -i testsrc2=size=2560x1440 -frames:v 1 'in put.png' || fail "ffmpeg made no input"
dir="farm %A %a 100%"
output='out/bent frame.####.png'
render_args=(--frames 1-96 --amount '0:0;4:80' --style wavelin --top 50%,20% --base 50%,85%)

# Slurm's states of the jobs listed, one word each.
states() { timeout 15 squeue --noheader --array --states=all --jobs="$1" --format=%T 2>/dev/null | sort -u | tr '\n' ' '; }
wait_for_jobs() {
    local deadline=$((SECONDS + 180)) s
    while ((SECONDS < deadline)); do
        s=$(states "$1")
        [[ -n $s && ! $s =~ (PENDING|RUNNING|COMPLETING|CONFIGURING|REQUEUED) ]] && return 0
        sleep 0.2
    done
    fail "jobs $1 did not end: $s"
}

"$farm" submit --chunk 12 --dir "$dir" --job-name='bend $(touch PWNED)' --comment="a b; \`touch PWNED\`" \
    -- 'in put.png' "$output" "${render_args[@]}" --threads 1 >"$work/submit.out" 2>&1 ||
    fail "submit failed: $(cat "$work/submit.out")"
mapfile -t arrays < <(awk '$1 == "render" { print $2 }' "$dir/jobs")
check=$(awk '$1 == "check" { print $2 }' "$dir/jobs")
[[ ${#arrays[@]} -eq 2 && -n $check ]] || fail "expected two arrays and a check: $(cat "$dir/jobs")"
[[ $(awk '$1 == "render" { print $3, $4 }' "$dir/jobs" | tr '\n' ' ') == "0 0-4 5 0-2 " ]] ||
    fail "the chunks were not split by MaxArraySize 5: $(cat "$dir/jobs")"
say "submitted: $(head -n 1 "$work/submit.out")"

# Chunk 2 (frames 25-36) is task 2 of the first array: cancelled a moment
# after it started to render (half a second), well before its 12 frames are
# done (about 3 s).
victim=${arrays[0]}_2
log="$dir/logs/$victim.out"
for ((i = 0; i < 300; i++)); do
    grep -q '^curvix-farm: chunk 2 of 8' "$log" 2>/dev/null && break
    sleep 0.1
done
grep -q '^curvix-farm: chunk 2 of 8' "$log" 2>/dev/null || fail "chunk 2 never started: $(states "${arrays[0]}")"
sleep 0.5
running=$("$farm" status --dir "$dir") || fail "status failed: $running"
[[ $running == *"chunk 2 (frames 25-36): running: RUNNING on n"[12]" as job $victim; log: $PWD/$log"* ]] ||
    fail "status does not show chunk 2 running:"$'\n'"$running"
scancel "$victim" || fail "scancel $victim failed"
all=$(IFS=,; echo "${arrays[*]},$check")
wait_for_jobs "$all"
nodes=$(squeue --noheader --array --states=all --jobs="$(IFS=,; echo "${arrays[*]}")" --format=%N | sort -u | tr '\n' ' ')
[[ $nodes == "n1 n2 " ]] || fail "the chunks did not run on both nodes: $nodes"

after=$("$farm" status --dir "$dir") || fail "status failed: $after"
expected_lines=(
    "done 7, running 0, pending 0, failed 1, missing 0"
    "chunk 2 (frames 25-36): failed: curvix-render was stopped by signal 15 (exit status 143) in job $victim [CANCELLED]; log: $PWD/$log"
    "check: job $check, FAILED; log: $PWD/$dir/logs/check-$check.out"
    "manifest: not written yet")
for line in "${expected_lines[@]}"; do
    grep -qxF -- "$line" <<<"$after" || fail "status after the cancel lacks '$line':"$'\n'"$after"
done
grep -qF 'chunk 2 (frames 25-36) is not done' "$dir/logs/check-$check.out" ||
    fail "the check did not name chunk 2: $(cat "$dir/logs/check-$check.out")"
say "cancelled $victim; status says: $(grep -F 'chunk 2 ' <<<"$after")"

"$farm" resume --dir "$dir" >"$work/resume.out" 2>&1 || fail "resume failed: $(cat "$work/resume.out")"
grep -q '^curvix-farm: resubmitted chunks 2 as jobs [0-9]*, then the check, job [0-9]*$' "$work/resume.out" ||
    fail "resume did not resubmit chunk 2 alone: $(cat "$work/resume.out")"
mapfile -t later < <(awk 'NR > 3 { print $2 }' "$dir/jobs")
wait_for_jobs "$(IFS=,; echo "${later[*]}")"
final=$("$farm" status --dir "$dir") || fail "status failed: $final"
for line in "done 8, running 0, pending 0, failed 0, missing 0" "check: job ${later[1]}, COMPLETED; log: $PWD/$dir/logs/check-${later[1]}.out" \
    "manifest: '$PWD/$dir/manifest.tsv'"; do
    grep -qxF -- "$line" <<<"$final" || fail "status after resume lacks '$line':"$'\n'"$final"
done
nothing=$("$farm" resume --dir "$dir") && [[ $nothing == *"nothing to resume"* ]] ||
    fail "a second resume did more than nothing: $nothing"
say "resumed; status says: $(sed -n 2p <<<"$final")"

# One run of the whole range, with more threads and frames in flight than
# any task had: the same bytes.
"$render" 'in put.png' 'single/bent frame.####.png' "${render_args[@]}" --threads 4 >/dev/null ||
    fail "the single run failed"
{
    printf 'name\tsize\tsha256\n'
    for ((n = 1; n <= 96; n++)); do
        printf -v f 'bent frame.%04d.png' "$n"
        cmp -s -- "out/$f" "single/$f" || fail "frame $n differs from the single run's"
        sum=$(sha256sum <"single/$f") && size=$(stat --printf %s -- "single/$f") || fail "cannot read single/$f"
        printf '%s\t%s\t%s\n' "$f" "$size" "${sum:0:64}"
    done
} >"$work/manifest.expected"
cmp -s -- "$work/manifest.expected" "$dir/manifest.tsv" ||
    fail "the manifest is not the single run's: $(diff -- "$work/manifest.expected" "$dir/manifest.tsv" | head -5)"
[[ $(find "$place/out" -mindepth 1 | wc -l) -eq 96 ]] || fail "out/ holds more than the 96 frames: $(ls -A out)"

# What the nodes wrote says nothing of them: no text or time in a frame (one
# frame of every chunk), no node or host name in a record or the manifest.
png_chunks() {
    local file=$1 size at=8 word length type
    size=$(stat --printf %s -- "$file")
    while ((at + 8 <= size)); do
        word=$(od -An -v -j "$at" -N 8 -t x1 -- "$file" | tr -d ' \n')
        length=$((16#${word:0:8}))
        type=$(printf '%b' "\\x${word:8:2}\\x${word:10:2}\\x${word:12:2}\\x${word:14:2}")
        printf '%s\n' "$type"
        at=$((at + 12 + length))
    done
}
for ((n = 1; n <= 96; n += 12)); do
    printf -v f 'out/bent frame.%04d.png' "$n"
    types=$(png_chunks "$f" | uniq | tr '\n' ' ')
    [[ $types == "IHDR "*"IDAT IEND " && ! $types =~ (tEXt|zTXt|iTXt|tIME|eXIf) ]] ||
        fail "$f holds chunks that may vary by node: $types"
done
if grep -rlwE -- "(n1|n2|$host)" "$dir/chunks" "$dir/manifest.tsv" >/dev/null; then
    fail "a record names a node or the host: $(grep -rlwE -- "(n1|n2|$host)" "$dir/chunks" "$dir/manifest.tsv")"
fi
say "96 frames and the manifest equal the single run's; frames hold only $types"

[[ ! -e $work/sacct-was-called ]] || fail "curvix-farm asked sacct, which this cluster has no accounting for"
pwned=$(find / -xdev -name PWNED -newer "$cluster/slurm.conf" 2>/dev/null | head -n 3)
[[ -z $pwned ]] || fail "a name was run as a command: $pwned"
say "passed, on 2 nodes"
