#!/bin/bash
# curvix-farm without a cluster: Slurm's commands are stand-ins that record
# what they were asked and answer as a minimal Slurm would (MaxArraySize 3,
# no accounting, an empty queue), and the array tasks are run here by hand,
# as a node runs them. What it holds the command to:
# - a bad command line is refused with exit 2 and one line, before anything
#   is written or submitted;
# - every word the user typed reaches sbatch and curvix-render as it was,
#   whatever it holds (spaces, quotes, a newline, '%', '$(...)');
# - chunks are split over arrays of at most MaxArraySize tasks, and the check
#   depends on them all;
# - tasks run from the job script write records from which check makes a
#   manifest equal to one curvix-render run of the range, and a damaged
#   record is found.
#   tests/farm/command_line_test.sh CURVIX_FARM
set -uo pipefail

fail() {
    echo "FAILED: $*" >&2
    exit 1
}
[[ $# -eq 1 && -x $1 ]] || fail "usage: $0 CURVIX_FARM"
farm=$(realpath -- "$1")
render=$(dirname -- "$farm")/curvix-render
work=$(mktemp -d "${TMPDIR:-/tmp}/curvix-farm-test.XXXXXX") || fail "no temporary folder"
trap 'rm -rf -- "$work"' EXIT

# Stand-ins for Slurm's commands. sbatch records each call's words, NUL
# after each and an empty word after the call, and answers job numbers
# from 1.
stub=$work/stub
mkdir -p "$stub"
cat >"$stub/sbatch" <<'EOF'
#!/bin/bash
printf '%s\0' "$@" '' >>"$STUB_LOG"
n=$(($(cat "$STUB_LOG.count" 2>/dev/null || echo 0) + 1))
echo "$n" >"$STUB_LOG.count"
echo "$n"
EOF
cat >"$stub/scontrol" <<'EOF'
#!/bin/bash
[[ "$*" == "show config" ]] || exit 1
printf 'AccountingStorageType   = accounting_storage/none\nMaxArraySize            = 3\nMinJobAge               = 300 sec\n'
EOF
printf '#!/bin/bash\nexit 0\n' >"$stub/squeue"
printf '#!/bin/bash\ntouch "$STUB_LOG.scancel"\n' >"$stub/scancel"
printf '#!/bin/bash\ntouch "$STUB_LOG.sacct"\nexit 1\n' >"$stub/sacct"
chmod +x "$stub"/*
export PATH=$stub:$PATH STUB_LOG=$work/sbatch.log

# The input: a 32 x 24 gradient, written here as a PPM.
{
    printf 'P6\n32 24\n255\n'
    for ((y = 0; y < 24; y++)); do
        for ((x = 0; x < 32; x++)); do printf "\\x$(printf %02x $((x * 8)))\\x$(printf %02x $((y * 10)))\\x80"; done
    done
} >"$work/card.ppm"

# --- Refused: exit 2, one line naming the problem, nothing written --------
cd -- "$work" || fail "cannot enter $work"
mkdir out
ok=(-- card.ppm out/f.####.png --frames 1-20)
refusals=(
    "expected -- INPUT OUTPUT|card.ppm out/f.####.png --frames 1-20"
    "expected --frames A-B|-- card.ppm out/f.####.png"
    "ends before it starts|-- card.ppm out/f.####.png --frames 9-3"
    "--frames expects A-B|-- card.ppm out/f.####.png --frames 1-x"
    "--chunk expects a number of frames from 1 to 10000|--chunk 0 ${ok[*]}"
    "--chunk expects a number of frames from 1 to 10000|--chunk=12a ${ok[*]}"
    "needs an OUTPUT with a frame-number pattern|-- card.ppm out/f.png --frames 1-20"
    "OUTPUT's folder 'none' does not exist|-- card.ppm none/f.####.png --frames 1-20"
    "--report: the farm keeps a record|${ok[*]} --report r.json"
    "--time and --frames cannot be used together|${ok[*]} --time 1"
    "expected --frames A-B right after INPUT and OUTPUT|-- card.ppm out/f.####.png --style boxer --frames 1-20"
    "'--print-frames' has no place|${ok[*]} --print-frames"
    "the options after them need no --|${ok[*]} -- x"
    "sets sbatch's --array itself|--array=0-3 ${ok[*]}"
    "sets sbatch's --output itself|--out=log ${ok[*]}"
    "sets sbatch's -o itself|-olog ${ok[*]}"
    "sets sbatch's --dependency itself|--dependency afterok:1 ${ok[*]}"
    "--threads expects a whole number|${ok[*]} --threads"
    "Slurm's output files cannot be named in a folder with a backslash|--dir a\\b ${ok[*]}"
)
for case in "${refusals[@]}"; do
    message=${case%%|*}
    read -ra words <<<"${case#*|}"
    "$farm" submit "${words[@]}" >"$work/stdout" 2>"$work/stderr"
    status=$?
    [[ $status -eq 2 && $(wc -l <"$work/stderr") -eq 1 && $(<"$work/stderr") == *"$message"* && ! -s $work/stdout ]] ||
        fail "submit ${words[*]}: status $status, stderr '$(<"$work/stderr")', expected 2 and '$message'"
    [[ ! -e $STUB_LOG && ! -e curvix-farm && -z $(ls -A out) ]] ||
        fail "submit ${words[*]} left something behind: $(ls -A . out)"
done

# --- A hostile folder and hostile words, submitted and run by hand --------
place="$work/it's "$'\n'"\$(touch PWNED) %A 100%"
mkdir -p -- "$place/out" && cd -- "$place" || fail "cannot make the render's folder"
cp -- "$work/card.ppm" "in \`touch PWNED\`.ppm"
dir='farm $(touch PWNED) %a'
output=$'out/f\nx;$(touch PWNED).####.png'
args=(--frames 3-22 --amount '0:0;0.5:80' --style boxer)
"$farm" submit --chunk 3 --dir "$dir" --partition 'a b' --comment="c'd \$(touch PWNED)" --time=5 -- \
    "in \`touch PWNED\`.ppm" "$output" "${args[@]}" >"$work/stdout" 2>"$work/stderr" ||
    fail "submit failed: $(<"$work/stderr")"
farm_dir=$(realpath -- "$dir")
mapfile -d '' words <"$STUB_LOG"
calls=()
call=
for word in "${words[@]}"; do
    if [[ -z $word ]]; then
        calls+=("$call")
        call=
    else
        call+="<$word>"
    fi
done
# 20 frames in chunks of 3 are 7 chunks: arrays of 3, 3 and 1 tasks, then the
# check after all three.
[[ ${#calls[@]} -eq 4 ]] || fail "expected 4 calls of sbatch, not ${#calls[@]}: ${calls[*]}"
pattern="<--output=${farm_dir//%/%%}/logs/%A_%a.out>"
user="<--partition=a b><--comment=c'd \$(touch PWNED)><--time=5>"
for i in 0 1 2; do
    base=$((i * 3))
    indexes=$([[ $i -eq 2 ]] && echo 0 || echo 0-2)
    expected="<--parsable><--array=$indexes><--requeue><--open-mode=append><--job-name=curvix-farm>$pattern$user<$farm_dir/job.sh><task><$farm_dir><$base>"
    [[ ${calls[i]} == "$expected" ]] || fail "sbatch call $i was"$'\n'"${calls[i]}"$'\n'"not"$'\n'"$expected"
done
expected="<--parsable><--dependency=afterany:1:2:3><--requeue><--open-mode=append><--job-name=curvix-farm-check><--output=${farm_dir//%/%%}/logs/check-%j.out>$user<$farm_dir/job.sh><check><--dir><$farm_dir>"
[[ ${calls[3]} == "$expected" ]] || fail "the check's sbatch call was"$'\n'"${calls[3]}"
cmp -s -- "$farm" "$dir/job.sh" || fail "the job script is not a copy of curvix-farm"

# The nodes' part: each task as Slurm starts it, from its own folder.
for job in 1 2 3; do
    base=$(((job - 1) * 3))
    for ((task = 0; task < 3 && base + task < 7; task++)); do
        (cd / && SLURM_ARRAY_JOB_ID=$job SLURM_ARRAY_TASK_ID=$task "$farm_dir/job.sh" task "$farm_dir" "$base") \
            >"$work/task.out" 2>&1 || fail "task ${job}_$task failed: $(<"$work/task.out")"
    done
done
mkdir single && "$render" "in \`touch PWNED\`.ppm" $'single/f\nx;$(touch PWNED).####.png' "${args[@]}" >/dev/null ||
    fail "the single run failed"
(cd / && "$farm" check --dir "$farm_dir") >"$work/stdout" 2>&1 || fail "check failed: $(<"$work/stdout")"
{
    printf 'name\tsize\tsha256\n'
    for ((n = 3; n <= 22; n++)); do
        printf -v f $'f\nx;$(touch PWNED).%04d.png' "$n"
        cmp -s -- "out/$f" "single/$f" || fail "frame $n is not the single run's"
        sum=$(sha256sum <"single/$f")
        printf 'f\\nx;$(touch PWNED).%04d.png\t%s\t%s\n' "$n" "$(stat --printf %s -- "single/$f")" "${sum:0:64}"
    done
} >"$work/manifest.expected"
cmp -s -- "$work/manifest.expected" "$dir/manifest.tsv" ||
    fail "the manifest is not the single run's: $(diff -- "$work/manifest.expected" "$dir/manifest.tsv" | head -4)"
status=$("$farm" status --dir "$dir") || fail "status failed: $status"
[[ $status == *$'\n'"done 7, running 0, pending 0, failed 0, missing 0"$'\n'* ]] ||
    fail "status is not all done:"$'\n'"$status"

# A record cut short is no record: the chunk is missing, check writes no
# manifest and names it, and resume submits it alone.
head -n 2 -- "$dir/chunks/4.sums" >"$work/short" && cp -- "$work/short" "$dir/chunks/4.sums"
rm -f -- "$dir/manifest.tsv"
(cd / && "$farm" check --dir "$farm_dir") >"$work/stdout" 2>&1 && fail "check passed a record cut short"
grep -q '^curvix-farm check: chunk 4 (frames 15-17) is not done: its record .* does not hold its 3 frames$' \
    "$work/stdout" || fail "check did not name chunk 4: $(<"$work/stdout")"
[[ ! -e $dir/manifest.tsv ]] || fail "check wrote a manifest of an incomplete sequence"
"$farm" resume --dir "$dir" >"$work/stdout" 2>&1 || fail "resume failed: $(<"$work/stdout")"
grep -qx 'curvix-farm: resubmitted chunks 4 as jobs 5, then the check, job 6' "$work/stdout" ||
    fail "resume did not resubmit chunk 4 alone: $(<"$work/stdout")"

# OUTPUT in ffmpeg's pattern, as curvix-render takes it: the frames and the
# manifest are named as curvix-render names them, with a '%%' that is one '%'.
mkdir printf-out
"$farm" submit --chunk 4 --dir pf -- "in \`touch PWNED\`.ppm" 'printf-out/g 100%%.%04d.png' --frames 8-13 --style wavelin \
    >"$work/stdout" 2>&1 || fail "submit of a %04d OUTPUT failed: $(<"$work/stdout")"
job=$(($(<"$STUB_LOG.count") - 1)) pf=$(realpath pf)
for task in 0 1; do
    (cd / && SLURM_ARRAY_JOB_ID=$job SLURM_ARRAY_TASK_ID=$task "$pf/job.sh" task "$pf" 0) \
        >"$work/task.out" 2>&1 || fail "task $task of the %04d render failed: $(<"$work/task.out")"
done
"$farm" check --dir pf >"$work/stdout" 2>&1 || fail "check of the %04d render failed: $(<"$work/stdout")"
mkdir printf-single && "$render" "in \`touch PWNED\`.ppm" 'printf-single/g 100%%.%04d.png' --frames 8-13 --style wavelin >/dev/null ||
    fail "the single %04d run failed"
[[ $(ls printf-out) == "$(printf 'g 100%%.%04d.png\n' 8 9 10 11 12 13)" ]] ||
    fail "the %04d render wrote $(ls printf-out | tr '\n' ' ')"
for f in printf-single/*; do cmp -s -- "$f" "printf-out/${f##*/}" || fail "${f##*/} is not the single run's"; done
[[ $(cut -f1 pf/manifest.tsv | tail -n +2) == "$(ls printf-out)" ]] ||
    fail "the %04d manifest names $(cut -f1 pf/manifest.tsv | tr '\n' ' ')"

[[ ! -e $STUB_LOG.sacct && ! -e $STUB_LOG.scancel ]] || fail "curvix-farm called sacct or scancel"
[[ -z $(find "$work" / -maxdepth 1 -name PWNED) && -z $(find "$work" -name PWNED) ]] ||
    fail "a name was run as a command"
echo "curvix-farm: refusals, words and records as expected"
