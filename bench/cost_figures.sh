#!/usr/bin/env bash
# Measures the figures of docs/cost.md's table, each as the table's command gives it, and prints
# them in the table's order: `bench/cost_figures.sh BUILD [SANITIZER_BUILD]` from the repository's
# root. BUILD is a Release build with the benchmarks (the README's `build`); SANITIZER_BUILD, when
# given, the sanitizer build of `.ci/run` (`build-san`), for the rows that compare it with Release.
# Instruction counts are callgrind's and repeat to a few instructions; times and memory move with
# the machine's load. It takes about five minutes.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 || ! -x "$1/bin/qvhost" ]]; then
  echo "usage: bench/cost_figures.sh BUILD [SANITIZER_BUILD]  (BUILD holding bin/qvhost and the benchmarks)" >&2
  exit 2
fi
bin=$1/bin
san=${2:+$2/bin}
for tool in valgrind callgrind_annotate /usr/bin/time taskset; do
  command -v "$tool" >/dev/null || { echo "cost_figures.sh: $tool is missing" >&2; exit 2; }
done
tmp=$(mktemp -d /tmp/qv_cost_XXXXXX)
trap 'rm -rf "$tmp"' EXIT

qvhost=$bin/qvhost
eight=WATER,TOLUENE,NITROGEN,N2,AIR,METHANE,ETHANOL,BENZENE
feeds() { seq -s, -f F%g "$1"; }
components() { seq -s, -f C%g "$1"; }

# Number formats: a number with thousands separators and the decimals given (0 by default),
# millions and thousand millions.
grouped() {
  awk -v n="$1" -v d="${2:-0}" 'BEGIN {
    s = sprintf("%.*f", d, n); neg = s ~ /^-/; if (neg) s = substr(s, 2)
    point = index(s, "."); tail = point ? substr(s, point) : ""; if (point) s = substr(s, 1, point - 1)
    out = ""; while (length(s) > 3) { out = "," substr(s, length(s) - 2) out; s = substr(s, 1, length(s) - 3) }
    printf "%s%s%s%s", neg ? "-" : "", s, out, tail }'
}
mega() { echo "$(grouped "$(awk -v n="$1" 'BEGIN { print n / 1e6 }')" 2) M"; }
giga() { awk -v n="$1" 'BEGIN { printf "%.3f G", n / 1e9 }'; }
ratio() { awk -v a="$1" -v b="$2" -v d="${3:-2}" 'BEGIN { printf "%.*f", d, a / b }'; }
row() { printf '%-3s %-66s %s\n' "$1" "$2" "$3"; }

# The instructions of a whole run (callgrind's "I refs"); its standard output goes to wc with the
# option given, whose count follows: "IR COUNT".
ir_run() {
  local count=$1
  shift
  local n
  n=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file="$tmp/valgrind" "$@" | wc "$count")
  echo "$(sed -n 's/.*I *refs: *//p' "$tmp/valgrind" | tr -d ,) $n"
}

# The benchmarks matching FILTER under callgrind: the instructions per call of CALLEE where CALLER
# calls it, read off callgrind_annotate's inclusive tree by callers ("< ... CALLER(...) (Nx)"
# followed by "* ... CALLEE").
per_call() {
  local bench=$1 filter=$2 caller=$3 callee=$4
  valgrind --tool=callgrind --callgrind-out-file="$tmp/profile" "$bench" --benchmark_filter="$filter" >/dev/null 2>"$tmp/valgrind"
  callgrind_annotate --inclusive=yes --tree=caller "$tmp/profile" | grep -E -A1 "< .*$caller" |
    grep -E -B1 "\\* .*$callee" | head -1 | sed -E 's/^ *([0-9,]+) .*\(([0-9,]+)x\).*/\1 \2/' | tr -d , |
    awk '{ printf "%.1f", $1 / $2 }'
}
# The inclusive instructions of the function named.
inclusive() {
  callgrind_annotate --inclusive=yes "$tmp/run" | grep -E -m1 "$1" | sed -E 's/^ *([0-9,]+) .*/\1/' | tr -d ,
}

# Median real time of each benchmark matched, over five repetitions: "NAME TIME UNIT" lines.
# Times under 100 us in ns, longer ones in ms.
bench_times() {
  "$1" --benchmark_filter="$2" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null | awk -F, '$1 ~ /_median"$/ {
      gsub(/"/, "", $1); sub(/_median$/, "", $1)
      ns = $3 * ($5 == "ms" ? 1e6 : $5 == "us" ? 1e3 : 1)
      if (ns < 1e5) printf "%s %.1f ns\n", $1, ns; else printf "%s %.2f ms\n", $1, ns / 1e6 }'
}
t() { awk -v n="$1" '$1 == n { print $2 " " $3 }' <<<"$times"; }

# Peak resident set (kB) and exit status of a run, its standard output counted in bytes:
# "KB STATUS BYTES"; its standard error is kept in $tmp/stderr.
peak() {
  local bytes
  bytes=$(/usr/bin/time -v -o "$tmp/time" "$@" 2>"$tmp/stderr" | wc -c) || true
  echo "$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$tmp/time") $(sed -n 's/.*Exit status: //p' "$tmp/time") $bytes"
}

echo "figures of docs/cost.md at $(git rev-parse --short HEAD 2>/dev/null || echo 'an unknown commit'), $(date -u +%Y-%m-%d)"

# 1: qvhost alone, and the default runs.
read -r help _ < <(ir_run -l "$qvhost" --help)
read -r mixer _ < <(ir_run -l "$qvhost" describe INLETMIXER)
read -r vessel _ < <(ir_run -l "$qvhost" describe Tarvo3)
row 1 "qvhost --help / describe INLETMIXER / describe Tarvo3" "$(mega "$help") / $(mega "$mixer") / $(mega "$vessel")"

# 2: the fixed part of a run, cut by the functions of the default describe INLETMIXER.
valgrind --tool=callgrind --callgrind-out-file="$tmp/run" "$qvhost" describe INLETMIXER >/dev/null 2>"$tmp/valgrind"
start=$(inclusive '_dl_start ')
loaded=$(inclusive 'dlopen@@')
checked=$(($(inclusive 'qv::LoadCheckedLibrary\(') - loaded))
row 2 "start; copy and check of Tarvo3.so and its dependency / their dlopen" \
  "$(mega "$start"); $(mega "$checked") / $(mega "$loaded") ($(ratio "$checked" "$loaded")x)"

# 3: the mixer's description over 128 and 512 feeds: a further line, and the run's fixed part.
read -r ir128 lines128 < <(ir_run -l "$qvhost" describe INLETMIXER --components "$eight" --connect "IN_F=$(feeds 128)")
read -r ir512 lines512 < <(ir_run -l "$qvhost" describe INLETMIXER --components "$eight" --connect "IN_F=$(feeds 512)")
slope=$(ratio $((ir512 - ir128)) $((lines512 - lines128)) 1)
fixed=$(awk -v i="$ir128" -v s="$slope" -v l="$lines128" 'BEGIN { printf "%.0f", i - s * l }')
row 3 "describe INLETMIXER, 8 components: 128 / 512 feeds" \
  "$(mega "$ir128"), $(grouped "$lines128") lines / $(mega "$ir512"), $(grouped "$lines512") lines"
row 3 "  a further line; the run's fixed part; the whole run a line at 128" \
  "$(grouped "$slope") Ir; $(mega "$fixed"); $(grouped "$(ratio "$ir128" "$lines128" 0)") Ir"

# 4: the mixer's evaluation with Jacobian rows by feeds.
read -r e1 _ < <(ir_run -l "$qvhost" eval INLETMIXER --jacobian --connect "IN_F=$(feeds 2500)")
read -r e2 _ < <(ir_run -l "$qvhost" eval INLETMIXER --jacobian --connect "IN_F=$(feeds 5000)")
read -r e4 _ < <(ir_run -l "$qvhost" eval INLETMIXER --jacobian --connect "IN_F=$(feeds 10000)")
row 4 "eval INLETMIXER --jacobian, 2,500 / 5,000 / 10,000 feeds" \
  "$(giga "$e1") / $(giga "$e2") / $(giga "$e4"); $(ratio "$e2" "$e1"), $(ratio "$e4" "$e2") a doubling"

# 5: the vessel's description by components, per byte written.
read -r d250 b250 < <(ir_run -c "$qvhost" describe Tarvo3 --components "$(components 250)")
read -r d1000 b1000 < <(ir_run -c "$qvhost" describe Tarvo3 --components "$(components 1000)")
row 5 "describe Tarvo3, 250 / 1,000 components" \
  "$(mega "$d250"), $(ratio "$d250" "$b250") a byte of $(grouped "$b250") / $(mega "$d1000"), $(ratio "$d1000" "$b1000") a byte of $(grouped "$b1000")"

# 6: the vessel's peak memory by components; past the job's non-zero limit.
read -r k1000 _ m1000 < <(peak "$qvhost" describe Tarvo3 --components "$(components 1000)")
read -r k2000 _ m2000 < <(peak "$qvhost" describe Tarvo3 --components "$(components 2000)")
read -r k4000 s4000 _ < <(peak "$qvhost" describe Tarvo3 --components "$(components 4000)")
nonzeros=$(grep -o '([0-9]* in the job)' "$tmp/stderr" | tr -dc 0-9 || true)
row 6 "describe Tarvo3, 1,000 / 2,000 components: peak resident" \
  "$(grouped "$k1000") kB ($(ratio $((k1000 * 1024)) "$m1000" 3) a byte) / $(grouped "$k2000") kB ($(ratio $((k2000 * 1024)) "$m2000" 3) a byte)"
row 6 "describe Tarvo3, 4,000 components" "exit $s4000 naming the job's $(grouped "${nonzeros:-0}") non-zeros; $(grouped "$k4000") kB"

# 7: a residual request against its routine.
changed=$(per_call "$bin/procedure_call_bench" 'BM_ResidualChangedInput$' 'BM_ResidualChangedInput\(' 'EvaluateResiduals')
unchanged=$(per_call "$bin/procedure_call_bench" 'BM_ResidualUnchangedInputs$' 'BM_ResidualUnchangedInputs\(' 'EvaluateResiduals')
bare=$(per_call "$bin/procedure_call_bench" 'BM_BareRoutine$' 'BM_BareRoutine\(' '0x')
row 7 "residual request, changed input / unchanged / the bare routine" \
  "$(grouped "$changed" 1) / $(grouped "$unchanged" 1) / $(grouped "$bare" 1) Ir ($(ratio "$changed" "$bare")x)"
times=$(bench_times "$bin/procedure_call_bench" '.')
row 7 "  the same, times" "$(t BM_ResidualChangedInput) / $(t BM_ResidualUnchangedInputs) / $(t BM_BareRoutine)"

# 8: Jacobian rows: by differences against its four routine calls, analytic, from the cache.
row_ir() { per_call "$bin/jacobian_bench" "$1" 'JacobianRow\(' 'Request\('; }
routine=$(per_call "$bin/jacobian_bench" 'BM_DifferencesRoutineCalls$' 'BM_DifferencesRoutineCalls\(' '0x')
differences=$(row_ir 'BM_DifferencesRow$')
analytic=$(row_ir 'BM_AnalyticRow$')
analyticCached=$(row_ir 'BM_AnalyticRowCached$')
differencesCached=$(row_ir 'BM_DifferencesRowCached$')
row 8 "row by differences / its routine, a call" \
  "$(grouped "$differences" 1) / $(grouped "$routine" 1) Ir ($(ratio "$differences" "$(awk -v r="$routine" 'BEGIN { print 4 * r }')" 3)x four calls)"
row 8 "row analytic; from the cache, analytic / differences" \
  "$(grouped "$analytic" 1); $(grouped "$analyticCached" 1) / $(grouped "$differencesCached" 1) Ir"
times=$(bench_times "$bin/jacobian_bench" 'BM_DifferencesRow$|BM_DifferencesRoutineCalls')
row 8 "  row by differences / its four routine calls, times" "$(t BM_DifferencesRow) / $(t BM_DifferencesRoutineCalls)"

# 9: loading the model library, and the default runs in one process, timed.
times=$(bench_times "$bin/lifecycle_bench" '.')
row 9 "check of the library and its dependency / their dlopen" "$(t BM_CheckModelLibrary) / $(t BM_DlopenModelLibrary)"
row 9 "describe Tarvo3 / INLETMIXER in the process" "$(t BM_DescribeModel/Tarvo3) / $(t BM_DescribeModel/INLETMIXER)"

[[ -n "$san" ]] || { echo "(no sanitizer build given: rows 10 and 11 left out)"; exit 0; }

# 10: the allocation-failure test of the assignments on one core, sanitizers against Release
# (gtest's time for the test; the median of three runs of each, alternated).
suite_ms() {
  taskset -c 0 "$1/tarvo3_assignments_test" --gtest_filter='Tarvo3AssignmentFailures.*' |
    sed -n 's/.*ran. (\([0-9]*\) ms total).*/\1/p'
}
sanitized=() release=()
for _ in 1 2 3; do
  sanitized+=("$(suite_ms "$san")")
  release+=("$(suite_ms "$bin")")
done
median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
row 10 "allocation failures of the assignments, sanitizers / Release" \
  "$(grouped "$(median "${sanitized[@]}")") / $(grouped "$(median "${release[@]}")") ms ($(ratio "$(median "${sanitized[@]}")" "$(median "${release[@]}")" 1)x)"

# 11: the allocation sweep: time and peak memory in each build.
sweep() {
  /usr/bin/time -v -o "$tmp/time" "$1/allocation_sweep_test" >/dev/null 2>&1
  echo "$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$tmp/time"), $(grouped "$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$tmp/time")") kB"
}
row 11 "allocation sweep, sanitizers / Release" "$(sweep "$san") / $(sweep "$bin")"
