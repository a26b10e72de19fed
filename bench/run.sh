#!/usr/bin/env bash
# The benchmark: makes sample tables of the given sizes (patents) with
# gen_sample, runs the program on each with the default answers, and prints one
# figure a line: wall time, time per stage, peak memory, bytes written and the
# I/O floor (the time to copy every file the run wrote to a new folder), then
# the ratio of run time to I/O floor. Then the same run on a pseudo-terminal
# of 120 x 40 (the full-screen console, both presets taken with Enter): its
# wall time, its ratio to the redirected run and its peak memory. With more
# than one size, the figures of all sizes follow side by side, with the time
# per patent and per byte written (the sample's places grow with its patents,
# and matrix.dbf with both).
#
#   bench/run.sh BUILD_DIR [patents ...]      (default: 100000)
#
# The scratch folders lie under BUILD_DIR/bench and are made anew each run.
set -euo pipefail
build=$(cd "$1" && pwd); shift
sizes=("$@"); [ ${#sizes[@]} -eq 0 ] && sizes=(100000)
root="$build/bench"
here=$(cd "$(dirname "$0")" && pwd)
now() { date +%s.%N; }
declare -A fig  # fig[size,label] = value, for the table at the end
labels=()
keep() {  # keep SIZE LABEL VALUE
  [ "$1" = "${sizes[0]}" ] && labels+=("$2")
  fig["$1,$2"]=$3
}
for n in "${sizes[@]}"; do
  dir="$root/$n"
  rm -rf "$dir" && mkdir -p "$dir/run"
  (cd "$dir/run" && "$build/gen_sample" "$n" 1 20)
  inputs=$(cd "$dir/run" && ls)
  sync
  t0=$(now)
  (cd "$dir/run" && printf '5\ninv\n' | /usr/bin/time -f '%M' -o ../rss "$build/corvant_bench" ../stages >/dev/null)
  t1=$(now)
  # Everything the run wrote, copied to a new folder: the floor any run that
  # writes these files must pay.
  mkdir -p "$dir/copy"
  written=()
  for f in "$dir"/run/*; do
    b=$(basename "$f")
    grep -qx "$b" <<<"$inputs" || written+=("$f")
  done
  sync
  c0=$(now)
  cp "${written[@]}" "$dir/copy/"
  sync
  c1=$(now)
  bytes=$(du -cb "${written[@]}" | tail -n 1 | cut -f 1)
  run=$(echo "$t1 - $t0" | bc -l)
  floor=$(echo "$c1 - $c0" | bc -l)
  printf 'patents %s\n' "$n"
  printf '  wall time            %8.2f s\n' "$run"
  keep "$n" "wall time (s)" "$(printf '%.2f' "$run")"
  while IFS=$'\t' read -r stage secs; do
    printf '  stage %-22s %8.2f s\n' "$stage" "$secs"
    keep "$n" "  $stage" "$(printf '%.2f' "$secs")"
  done < "$dir/stages"
  mib=$(echo "$(cat "$dir/rss") / 1024" | bc -l)
  printf '  peak memory          %8.1f MiB\n' "$mib"
  keep "$n" "peak memory (MiB)" "$(printf '%.1f' "$mib")"
  printf '  bytes written        %8.1f MiB\n' "$(echo "$bytes / 1048576" | bc -l)"
  keep "$n" "bytes written (MiB)" "$(printf '%.1f' "$(echo "$bytes / 1048576" | bc -l)")"
  printf '  I/O floor            %8.2f s\n' "$floor"
  keep "$n" "I/O floor (s)" "$(printf '%.2f' "$floor")"
  printf '  run / I/O floor      %8.2f\n' "$(echo "$run / $floor" | bc -l)"
  keep "$n" "run / I/O floor" "$(printf '%.2f' "$(echo "$run / $floor" | bc -l)")"
  keep "$n" "wall time per 1000 patents (s)" "$(printf '%.3f' "$(echo "$run * 1000 / $n" | bc -l)")"
  keep "$n" "wall time per MiB written (ms)" "$(printf '%.2f' "$(echo "$run * 1000 * 1048576 / $bytes" | bc -l)")"
  rm -rf "$dir/copy"
  # The same run at a terminal: the full-screen console. It too starts with
  # none of the files it writes on disk, so that both runs pay the same I/O.
  rm -f "${written[@]}"
  sync
  (cd "$dir/run" && python3 "$here/on_terminal.py" --time ../tty_time ../screen \
     /usr/bin/time -f '%M' -o ../rss_tty "$build/corvant_bench" ../stages_tty)
  tty=$(cat "$dir/tty_time")
  printf '  wall time, terminal  %8.2f s\n' "$tty"
  keep "$n" "wall time, terminal (s)" "$(printf '%.2f' "$tty")"
  printf '  terminal / redirected %7.2f\n' "$(echo "$tty / $run" | bc -l)"
  keep "$n" "terminal / redirected" "$(printf '%.2f' "$(echo "$tty / $run" | bc -l)")"
  mib=$(echo "$(cat "$dir/rss_tty") / 1024" | bc -l)
  printf '  peak memory, terminal %7.1f MiB\n' "$mib"
  keep "$n" "peak memory, terminal (MiB)" "$(printf '%.1f' "$mib")"
done
if [ ${#sizes[@]} -gt 1 ]; then
  printf '\n%-32s' "patents"
  for n in "${sizes[@]}"; do printf '%12s' "$n"; done
  printf '\n'
  for label in "${labels[@]}"; do
    printf '%-32s' "$label"
    for n in "${sizes[@]}"; do printf '%12s' "${fig[$n,$label]:--}"; done
    printf '\n'
  done
fi
