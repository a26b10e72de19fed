#!/usr/bin/env bash
# The benchmark: makes sample tables of the given sizes (patents) with
# gen_sample, runs the program on each with the default answers, and prints one
# figure a line: wall time, time per stage, peak memory, bytes left and the
# copy floor (the time to copy every file the run left to a new folder on the
# same file system), then the ratio of run time to copy. Then the same run on
# a pseudo-terminal of 120 x 40 (the full-screen console, both presets taken
# with Enter): its wall time, its ratio to the redirected run and its peak
# memory. With more than one size, the figures of all sizes follow side by
# side, with the time per patent and per byte left.
#
#   bench/run.sh BUILD_DIR [patents ...]      (default: 100000)
#
# Environment:
#   BENCH_DIR  folder for the scratch folders (default BUILD_DIR/bench), e.g.
#              /dev/shm/corvant-bench to measure on tmpfs, without the disk.
#              On tmpfs nothing is synced; elsewhere the copy is synced, as a
#              file is only on the disk once synced.
#   BASE       a second program (e.g. the build before) run on the same
#              tables, in a folder of its own, right after each run of this
#              one; its figures and the ratio this / BASE are printed beside.
#   TERMINAL=0 leaves out the run on a pseudo-terminal.
#   ROUNDS=N   runs every program N times in turn (each round followed by the
#              copy) and prints the medians: a shared machine's memory and
#              disk are slow at times, for seconds or minutes.
# Each program runs twice, with CORVANT_THREADS=1 and with its default, so
# the effect of working side by side shows in its own column.
set -euo pipefail
build=$(cd "$1" && pwd); shift
sizes=("$@"); [ ${#sizes[@]} -eq 0 ] && sizes=(100000)
root=${BENCH_DIR:-$build/bench}
base=${BASE:-}
[ -n "$base" ] && base=$(cd "$(dirname "$base")" && pwd)/$(basename "$base")
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$root"
tmpfs=0; [ "$(stat -f -c %T "$root")" = tmpfs ] && tmpfs=1
settle() { [ "$tmpfs" = 1 ] || sync; }
now() { date +%s.%N; }
ratio() { echo "$1 / $2" | bc -l | xargs printf '%.2f'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
rounds=${ROUNDS:-1}
declare -A fig  # fig[size,label] = value, for the table at the end
labels=()
keep() {  # keep SIZE LABEL VALUE: printed now, and kept for the table
  printf '  %-34s %10s\n' "$2" "$3"
  [ "$1" = "${sizes[0]}" ] && labels+=("$2")
  fig["$1,$2"]=$3
}

# run_in DIR PROGRAM THREADS STAGES: a run on fresh copies of the tables in
# DIR; sets wall (s) and rss (KiB). THREADS empty: the program's default.
run_in() {
  local dir=$1 program=$2 threads=$3 stages=$4
  rm -rf "$dir" && mkdir -p "$dir" && cp "$tables"/*.dbf "$dir/"
  settle
  local t0 t1
  t0=$(now)
  (cd "$dir" && printf '5\ninv\n' |
     env ${threads:+CORVANT_THREADS=$threads} /usr/bin/time -f '%M' -o "$dir.rss" "$program" $stages >/dev/null)
  t1=$(now)
  wall=$(echo "$t1 - $t0" | bc -l)
  rss=$(cat "$dir.rss")
}

for n in "${sizes[@]}"; do
  dir="$root/$n"
  tables="$dir/tables"
  rm -rf "$dir" && mkdir -p "$tables"
  (cd "$tables" && "$build/gen_sample" "$n" 1 20 >/dev/null)
  printf 'patents %s (in %s%s)\n' "$n" "$root" "$([ "$tmpfs" = 1 ] && echo ', tmpfs')"

  # This program, one thread and its default, each beside BASE, then the
  # copy of the files the default run left, ROUNDS times in turn; the medians
  # are printed (the copy's and the ratio's of the same rounds).
  declare -A walls=() rsss=()
  copies=() ratios=() same=yes
  for round in $(seq 1 "$rounds"); do
    for threads in 1 ""; do
      run_in "$dir/run" "$build/corvant_bench" "$threads" "$dir/stages"
      walls[new$threads]+=" $wall"; rsss[new$threads]+=" $rss"
      new_wall=$wall
      if [ -n "$base" ]; then
        run_in "$dir/base" "$base" "$threads" ""
        walls[base$threads]+=" $wall"; rsss[base$threads]+=" $rss"
        # Both runs must leave the same files.
        for f in "$dir/run"/*; do
          case "$f" in *.idx|*.IDX) continue ;; esac
          cmp -s "$f" "$dir/base/$(basename "$f")" || { same=no; break; }
        done
        # Gone before the copy: on tmpfs its files would take the memory
        # the copy needs (three runs' files at 400,000 patents are 15 GB).
        rm -rf "$dir/base"
      fi
    done
    # Every file the default run left (the input tables aside), copied to a
    # new folder on the same file system: the floor any run that leaves these
    # files pays.
    left=()
    for f in "$dir"/run/*; do
      [ -e "$tables/$(basename "$f")" ] || left+=("$f")
    done
    bytes=$(du -cb "${left[@]}" | tail -n 1 | cut -f 1)
    settle
    c0=$(now)
    mkdir "$dir/copy" && cp -r "${left[@]}" "$dir/copy/"
    settle
    c1=$(now)
    copy=$(echo "$c1 - $c0" | bc -l)
    rm -rf "$dir/copy"
    copies+=("$copy")
    ratios+=("$(echo "$new_wall / $copy" | bc -l)")
  done
  for threads in 1 ""; do
    tag=${threads:+, 1 thread}
    new_wall=$(median ${walls[new$threads]})
    keep "$n" "wall time$tag (s)" "$(printf '%.2f' "$new_wall")"
    keep "$n" "peak memory$tag (MiB)" "$(printf '%.1f' "$(echo "$(median ${rsss[new$threads]}) / 1024" | bc -l)")"
    if [ -n "$base" ]; then
      base_wall=$(median ${walls[base$threads]})
      keep "$n" "BASE wall time$tag (s)" "$(printf '%.2f' "$base_wall")"
      keep "$n" "BASE peak memory$tag (MiB)" "$(printf '%.1f' "$(echo "$(median ${rsss[base$threads]}) / 1024" | bc -l)")"
      keep "$n" "wall time / BASE$tag" "$(ratio "$new_wall" "$base_wall")"
    fi
  done
  [ -n "$base" ] && keep "$n" "same files as BASE" "$same"

  # The stages of the last default run.
  while IFS=$'\t' read -r stage secs; do
    keep "$n" "  $stage" "$(printf '%.2f' "$secs")"
  done < "$dir/stages"

  keep "$n" "bytes left (MiB)" "$(printf '%.1f' "$(echo "$bytes / 1048576" | bc -l)")"
  keep "$n" "copy of the files left (s)" "$(printf '%.2f' "$(median "${copies[@]}")")"
  keep "$n" "run / copy" "$(printf '%.2f' "$(median "${ratios[@]}")")"
  keep "$n" "wall time per 1000 patents (s)" "$(printf '%.3f' "$(echo "$new_wall * 1000 / $n" | bc -l)")"
  keep "$n" "wall time per MiB left (ms)" "$(printf '%.2f' "$(echo "$new_wall * 1000 * 1048576 / $bytes" | bc -l)")"

  # The same run at a terminal: the full-screen console. It too starts with
  # none of the files it writes, so that both runs pay the same I/O.
  if [ "${TERMINAL:-1}" != 0 ]; then
    ttys=()
    for round in $(seq 1 "$rounds"); do
      rm -rf "$dir/run" && mkdir -p "$dir/run" && cp "$tables"/*.dbf "$dir/run/"
      settle
      (cd "$dir/run" && python3 "$here/on_terminal.py" --time ../tty_time ../screen \
         /usr/bin/time -f '%M' -o ../rss_tty "$build/corvant_bench" ../stages_tty)
      ttys+=("$(cat "$dir/tty_time")")
    done
    tty=$(median "${ttys[@]}")
    keep "$n" "wall time, terminal (s)" "$(printf '%.2f' "$tty")"
    keep "$n" "terminal / redirected" "$(ratio "$tty" "$new_wall")"
    keep "$n" "peak memory, terminal (MiB)" "$(printf '%.1f' "$(echo "$(cat "$dir/rss_tty") / 1024" | bc -l)")"
  fi
done
if [ ${#sizes[@]} -gt 1 ]; then
  printf '\n%-36s' "patents"
  for n in "${sizes[@]}"; do printf '%12s' "$n"; done
  printf '\n'
  for label in "${labels[@]}"; do
    printf '%-36s' "$label"
    for n in "${sizes[@]}"; do printf '%12s' "${fig[$n,$label]:--}"; done
    printf '\n'
  done
fi
