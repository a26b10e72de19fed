#!/usr/bin/env bash
# Kill test: runs corvant on a generated sample and stops it at random moments
# with SIGKILL, SIGINT, SIGTERM and SIGHUP in turn. After each stop:
#   - the input tables are byte-identical to the generated ones;
#   - after SIGINT, SIGTERM or SIGHUP the exit status is 130, 143 or 129 (or 0
#     when the run ended first) and no temporary file is left;
#   - every overlay and network file (pat, z, paj) that is there equals the
#     clean run's: none is cut short (the working tables, word tables among
#     them, are rewritten as a run goes and are checked after the next run);
# and after the next, complete run in the same folder no temporary file is
# left and every output equals the clean run's.
#
# usage: tools/kill_test.sh CORVANT GEN_SAMPLE [PATENTS [INTERRUPTS [SEED]]]
# Prints one line of figures; exit status 1 when any check failed.
set -u
corvant=$(realpath "$1")
gen_sample=$(realpath "$2")
patents=${3:-20000}
interrupts=${4:-60}
seed=${5:-1}
answers=$'1\ninv\n'
inputs="ti.dbf inv.dbf ass.dbf words.dbf geo.dbf"

work=$(mktemp -d "${TMPDIR:-/tmp}/kill_test.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/clean" "$work/runs"
(cd "$work/clean" && "$gen_sample" "$patents" "$seed" >/dev/null) || { echo "kill_test: gen_sample failed"; exit 1; }
for t in $inputs; do [ -f "$work/clean/$t" ] && cp "$work/clean/$t" "$work/runs/$t"; done
(cd "$work/clean" && md5sum $(ls $inputs 2>/dev/null) >"$work/inputs.md5")

start=$(date +%s%N)
(cd "$work/clean" && printf '%s' "$answers" | "$corvant" >/dev/null 2>&1) || { echo "kill_test: the clean run failed"; exit 1; }
run_ms=$(( ($(date +%s%N) - start) / 1000000 ))

failures=0
fail() { echo "kill_test: interrupt $1 ($2): $3"; failures=$((failures + 1)); }

# The outputs of a folder (inputs left out), as "md5  name" lines.
outputs() { (cd "$1" && for f in *; do case " $inputs " in *" $f "*) ;; *) md5sum "$f" ;; esac; done); }
temporaries() { ls "$1" | grep -E '\.~(tmp|old)[0-9]+_[0-9]+$' || true; }
outputs "$work/clean" >"$work/clean.md5"
printf '%s' "$answers" >"$work/answers"

signals=(KILL INT TERM HUP)
declare -A sent=() finished_first=() temps_after=()
for ((i = 1; i <= interrupts; i++)); do
    sig=${signals[$(( (i - 1) % 4 ))]}
    delay_ms=$(( (RANDOM * 32768 + RANDOM) % (run_ms + 1) ))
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
    while read -r sum name; do
        case $name in pat*|z*|paj*) ;; *) continue ;; esac
        [ -f "$work/runs/$name" ] || continue
        [ "$(md5sum <"$work/runs/$name" | cut -d' ' -f1)" = "$sum" ] || fail "$i" "$sig" "$name differs from the clean run's"
    done <"$work/clean.md5"

    # The next run in the same folder, to its end.
    (cd "$work/runs" && printf '%s' "$answers" | "$corvant" >/dev/null 2>&1) || fail "$i" "$sig" "the next run failed"
    [ -z "$(temporaries "$work/runs")" ] || fail "$i" "$sig" "temporary files left after the next run"
    outputs "$work/runs" | cmp -s - "$work/clean.md5" || fail "$i" "$sig" "the next run's outputs differ from the clean run's"
done

summary="kill_test: $patents patents, clean run ${run_ms} ms, $interrupts interrupts:"
for sig in "${signals[@]}"; do
    summary+=" $sig ${sent[$sig]:-0} (ended first ${finished_first[$sig]:-0}, temporary files left ${temps_after[$sig]:-0})"
done
echo "$summary; $failures failed checks"
[ "$failures" -eq 0 ]
