#!/usr/bin/env bash
# The records of matrix.dbf written by one thread and by the default count
# (the cores), side by side: makes the sample tables of the given size on
# tmpfs (/dev/shm, so that the disk does not set the pace), runs the program
# ROUNDS times with CORVANT_THREADS=1 and with CORVANT_THREADS unset, one after
# the other, and prints the time of the stage "matrix.dbf records" of each run,
# the median of each and their ratio.
#
#   bench/matrix_threads.sh BUILD_DIR [patents] [rounds]   (default: 100000 5)
set -euo pipefail
build=$(cd "$1" && pwd)
n=${2:-100000}
rounds=${3:-5}
dir=$(mktemp -d /dev/shm/corvant-matrix-bench.XXXXXX)
trap 'rm -rf "$dir"' EXIT
(cd "$dir" && "$build/gen_sample" "$n" 1 20 >/dev/null)
inputs=$(cd "$dir" && ls)
# The time of the records' stage in one run; the arguments go to env.
run_once() {
  rm -f "$dir/.stages"
  (cd "$dir" && for f in *; do grep -qx "$f" <<<"$inputs" || rm -f "$f"; done
   printf '5\ninv\n' | env "$@" "$build/corvant_bench" "$dir/.stages" >/dev/null)
  awk -F '\t' '$1 == "matrix.dbf records" { print $2 }' "$dir/.stages"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
one=() default=()
printf 'patents %s, matrix.dbf %s records, default threads %s\n' "$n" "$n" "$(nproc)"
printf '%-8s %12s %12s\n' round "1 thread" default
for r in $(seq 1 "$rounds"); do
  a=$(run_once CORVANT_THREADS=1)
  b=$(run_once -u CORVANT_THREADS)
  one+=("$a") default+=("$b")
  printf '%-8s %10.3f s %10.3f s\n' "$r" "$a" "$b"
done
m1=$(printf '%s\n' "${one[@]}" | median)
md=$(printf '%s\n' "${default[@]}" | median)
printf '%-8s %10.3f s %10.3f s\n' median "$m1" "$md"
printf 'ratio 1 thread / default: %.2f\n' "$(echo "$m1 / $md" | bc -l)"
printf 'matrix.dbf: %.1f MiB\n' "$(echo "$(stat -c %s "$dir/matrix.dbf") / 1048576" | bc -l)"
