#!/usr/bin/env bash
# Kill test: runs corvant on a generated sample and stops it at random moments
# with SIGKILL, SIGINT, SIGTERM and SIGHUP in turn. The first run stopped starts
# from the input tables alone; every later one is a re-run over the results of
# an earlier, complete run that analysed the assignees, so that the results it
# stops among (the inventors') differ from those under the same names. After
# each stop:
#   - the input tables are byte-identical to the generated ones;
#   - after SIGINT, SIGTERM or SIGHUP the exit status is 130, 143 or 129 (or 0
#     when the run ended first) and no temporary file is left;
#   - every result file (wrdYYYY.dbf, patYYYY.txt, zYYYY.txt, pajYYYY.txt) is
#     either the one that stood there before the stopped run, byte for byte, or
#     the one a complete run writes; none that stood there is missing (the
#     working tables are rewritten as a run goes and are checked after the
#     next run);
# and after the next, complete run in the same folder (the assignees again) no
# temporary file is left and every output equals that of a clean run with
# those answers.
#
# usage: tools/kill_test.sh CORVANT GEN_SAMPLE [PATENTS [INTERRUPTS [SEED]]]
# Prints one line of figures; exit status 1 when any check failed.
set -u
corvant=$(realpath "$1")
gen_sample=$(realpath "$2")
patents=${3:-20000}
interrupts=${4:-60}
seed=${5:-1}
answers=$'1\ninv\n'          # the runs that are stopped
earlier_answers=$'1\nass\n'  # the complete run before each of them
inputs="ti.dbf inv.dbf ass.dbf words.dbf geo.dbf"

work=$(mktemp -d "${TMPDIR:-/tmp}/kill_test.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/clean" "$work/earlier" "$work/runs"
(cd "$work/clean" && "$gen_sample" "$patents" "$seed" >/dev/null) || { echo "kill_test: gen_sample failed"; exit 1; }
for t in $inputs; do [ -f "$work/clean/$t" ] && cp "$work/clean/$t" "$work/runs/$t" && cp "$work/clean/$t" "$work/earlier/$t"; done
(cd "$work/clean" && md5sum $(ls $inputs 2>/dev/null) >"$work/inputs.md5")

start=$(date +%s%N)
(cd "$work/clean" && printf '%s' "$answers" | "$corvant" >/dev/null 2>&1) || { echo "kill_test: the clean run failed"; exit 1; }
run_ms=$(( ($(date +%s%N) - start) / 1000000 ))
(cd "$work/earlier" && printf '%s' "$earlier_answers" | "$corvant" >/dev/null 2>&1) ||
    { echo "kill_test: the clean run on the assignees failed"; exit 1; }

failures=0
fail() { echo "kill_test: interrupt $1 ($2): $3"; failures=$((failures + 1)); }

# The outputs of a folder (inputs left out), as "md5  name" lines.
outputs() { (cd "$1" && for f in *; do case " $inputs " in *" $f "*) ;; *) md5sum "$f" ;; esac; done); }
temporaries() { ls "$1" | grep -E '\.~(tmp|old)[0-9]+_[0-9]+$' || true; }
# The result files of a folder, as "md5  name" lines.
results() {
    (cd "$1" && for f in *; do
        [[ $f =~ ^(wrd[0-9]{4}\.dbf|(pat|z|paj)[0-9]{4}\.txt)$ ]] && md5sum "$f"
    done)
}
# The result files (of "md5  name" lines in NOW) that are neither as in BEFORE
# nor as in COMPLETE, and those of BEFORE that are missing: one name a line.
neither_before_nor_complete() {
    local before=$1 complete=$2 now=$3 sum name
    declare -A b=() c=() n=() names=()
    while read -r sum name; do b[$name]=$sum; names[$name]=1; done <"$before"
    while read -r sum name; do c[$name]=$sum; names[$name]=1; done <"$complete"
    while read -r sum name; do n[$name]=$sum; names[$name]=1; done <"$now"
    for name in "${!names[@]}"; do
        [ "${n[$name]-}" = "${b[$name]-}" ] && continue
        [ -n "${n[$name]-}" ] && [ "${n[$name]}" = "${c[$name]-}" ] && continue
        echo "$name"
    done
}
outputs "$work/clean" >"$work/clean.md5"
outputs "$work/earlier" >"$work/earlier.md5"
results "$work/clean" >"$work/complete.md5"
printf '%s' "$answers" >"$work/answers"

signals=(KILL INT TERM HUP)
declare -A sent=() finished_first=() temps_after=()
for ((i = 1; i <= interrupts; i++)); do
    sig=${signals[$(( (i - 1) % 4 ))]}
    delay_ms=$(( (RANDOM * 32768 + RANDOM) % (run_ms + 1) ))
    results "$work/runs" >"$work/before.md5"
    (cd "$work/runs" && exec "$corvant" <"$work/answers" >/dev/null 2>"$work/err") &
    pid=$!
    sleep "$(printf '%d.%03d' $((delay_ms / 1000)) $((delay_ms % 1000)))"
    kill -s "$sig" "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    status=$?
    sent[$sig]=$(( ${sent[$sig]:-0} + 1 ))
    [ "$status" -eq 0 ] && finished_first[$sig]=$(( ${finished_first[$sig]:-0} + 1 ))

    (cd "$work/runs" && md5sum --quiet -c "$work/inputs.md5" >/dev/null 2>&1) || fail "$i" "$sig" "an input table changed"
    left=$(temporaries "$work/runs" | wc -l)
    temps_after[$sig]=$(( ${temps_after[$sig]:-0} + left ))
    case $sig in
        INT) want=130 ;; TERM) want=143 ;; HUP) want=129 ;; *) want= ;;
    esac
    if [ -n "$want" ]; then
        [ "$status" -eq "$want" ] || [ "$status" -eq 0 ] || fail "$i" "$sig" "exit status $status, not $want"
        [ "$left" -eq 0 ] || fail "$i" "$sig" "temporary files left: $(temporaries "$work/runs" | tr '\n' ' ')"
    fi
    results "$work/runs" >"$work/now.md5"
    for name in $(neither_before_nor_complete "$work/before.md5" "$work/complete.md5" "$work/now.md5"); do
        fail "$i" "$sig" "$name is $([ -f "$work/runs/$name" ] && echo "neither the earlier run's nor a complete run's" || echo missing)"
    done

    # The next run in the same folder, to its end: the results the next
    # stopped run starts among.
    (cd "$work/runs" && printf '%s' "$earlier_answers" | "$corvant" >/dev/null 2>&1) || fail "$i" "$sig" "the next run failed"
    [ -z "$(temporaries "$work/runs")" ] || fail "$i" "$sig" "temporary files left after the next run"
    outputs "$work/runs" | cmp -s - "$work/earlier.md5" || fail "$i" "$sig" "the next run's outputs differ from a clean run's"
done

summary="kill_test: $patents patents, clean run ${run_ms} ms, $interrupts interrupts:"
for sig in "${signals[@]}"; do
    summary+=" $sig ${sent[$sig]:-0} (ended first ${finished_first[$sig]:-0}, temporary files left ${temps_after[$sig]:-0})"
done
echo "$summary; $failures failed checks"
[ "$failures" -eq 0 ]
