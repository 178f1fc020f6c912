#!/usr/bin/env bash
# Measures the figures of docs/cost.md, each as the commands listed there give it, and prints the
# table of current figures in Markdown, to be put in place of the old one:
#
#   bench/cost_figures.sh BUILD [SANITIZER_BUILD]
#
# from the repository's root. BUILD is a Release build with the benchmarks (the README's `build`,
# configured where Google Benchmark is installed), for rows 1 to 9. SANITIZER_BUILD, when given, is
# the sanitizer build of `.ci/run` (`build-san`), for rows 10 and 11, which compare it with BUILD;
# without it those two rows are left out, and the table says so. Instruction counts are
# callgrind's and repeat to a few instructions; times and memory move with the machine's load. It
# takes about five minutes.
#
# It needs valgrind (with callgrind_annotate; Debian: valgrind) and GNU time as /usr/bin/time
# (Debian: time), and for rows 10 and 11 taskset (Debian: util-linux). Its files go in a directory
# of its own under $TMPDIR (else /tmp), removed when it ends.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 || ! -x "$1/bin/qvhost" ]]; then
  echo "usage: bench/cost_figures.sh BUILD [SANITIZER_BUILD]  (BUILD holding bin/qvhost)" >&2
  exit 2
fi
bin=$1/bin
san=${2:+$2/bin}
# Each tool with the Debian package that has it.
needs=("valgrind valgrind" "callgrind_annotate valgrind" "/usr/bin/time time")
[[ -n "$san" ]] && needs+=("taskset util-linux")
for need in "${needs[@]}"; do
  read -r tool package <<<"$need"
  command -v "$tool" >/dev/null || { echo "cost_figures.sh: $tool is missing (Debian: $package)" >&2; exit 2; }
done
for program in "$bin"/{procedure_call_bench,jacobian_bench,lifecycle_bench} \
  ${san:+"$san"/tarvo3_assignments_test "$san"/allocation_sweep_test "$bin"/tarvo3_assignments_test "$bin"/allocation_sweep_test}; do
  [[ -x "$program" ]] || {
    echo "cost_figures.sh: $program is missing (BUILD with its benchmarks, built where libbenchmark-dev is installed, and its tests; SANITIZER_BUILD with its tests)" >&2
    exit 2
  }
done
tmp=$(mktemp -d -t qv_cost_XXXXXX)
trap 'rm -rf "$tmp"' EXIT

qvhost=$bin/qvhost
C8=WATER,TOLUENE,NITROGEN,N2,AIR,METHANE,ETHANOL,BENZENE
feeds() { seq -s, -f F%g "$1"; }
components() { seq -s, -f C%g "$1"; }

# ---- Formats ----------------------------------------------------------------------------------

# A number with thousands separators and the decimals given (0 by default).
grouped() {
  awk -v n="$1" -v d="${2:-0}" 'BEGIN {
    s = sprintf("%.*f", d, n); sign = ""; if (s ~ /^-/) { sign = "-"; s = substr(s, 2) }
    point = index(s, "."); tail = ""; if (point) { tail = substr(s, point); s = substr(s, 1, point - 1) }
    out = ""
    while (length(s) > 3) { out = "," substr(s, length(s) - 2) out; s = substr(s, 1, length(s) - 3) }
    printf "%s%s%s%s", sign, s, out, tail }'
}
mega() { echo "$(grouped "$(awk -v n="$1" 'BEGIN { print n / 1e6 }')" 2) M"; }
giga() { awk -v n="$1" 'BEGIN { printf "%.3f G", n / 1e9 }'; }
ratio() { awk -v a="$1" -v b="$2" -v d="${3:-2}" 'BEGIN { printf "%.*f", d, a / b }'; }
# A row of the table: the number of its command in docs/cost.md, the figure and its value.
row() { printf '| %s | %s | %s |\n' "$1" "$2" "$3"; }

# ---- Measurements -----------------------------------------------------------------------------

# A whole run under callgrind: "IR COUNT", its instructions (valgrind's "I refs") and wc's count
# (-l or -c, the first argument) of its standard output.
ir_run() {
  local count=$1 n
  shift
  n=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file="$tmp/valgrind" "$@" | wc "$count")
  echo "$(sed -n 's/.*I *refs: *//p' "$tmp/valgrind" | tr -d ,) $n"
}

# The inclusive instructions of the first function matching a pattern, in the profile $tmp/run.
# The whole listing is read: a reader that stopped at the first match would end callgrind_annotate
# by SIGPIPE, which pipefail takes for a failure.
inclusive() {
  callgrind_annotate --inclusive=yes "$tmp/run" | awk -v p="$1" '!found && $0 ~ p { found = 1; print }' |
    sed -E 's/^ *([0-9,]+) .*/\1/' | tr -d ,
}

# The benchmarks of BENCH matching FILTER under callgrind: the instructions per call of CALLEE
# where CALLER calls it, read off the inclusive tree by callers ("< ... CALLER(...) (Nx)" followed
# by "* ... CALLEE").
per_call() {
  local bench=$1 filter=$2 caller=$3 callee=$4
  valgrind --tool=callgrind --callgrind-out-file="$tmp/profile" "$bench" --benchmark_filter="$filter" \
    >/dev/null 2>"$tmp/valgrind"
  callgrind_annotate --inclusive=yes --tree=caller "$tmp/profile" | grep -E -A1 "< .*$caller" |
    grep -E -B1 "\\* .*$callee" | sed -n 1p | sed -E 's/^ *([0-9,]+) .*\(([0-9,]+)x\).*/\1 \2/' |
    tr -d , | awk '{ printf "%.1f", $1 / $2 }'
}

# The median real time of each benchmark of BENCH matching FILTER over five repetitions, a line
# "NAME TIME UNIT" each: under a microsecond in ns, under a millisecond in us, else in ms.
bench_times() {
  "$1" --benchmark_filter="$2" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null | awk -F, '$1 ~ /_median"$/ {
      gsub(/"/, "", $1); sub(/_median$/, "", $1)
      ns = $3 * ($5 == "ms" ? 1e6 : $5 == "us" ? 1e3 : 1)
      if (ns < 1e3) printf "%s %.1f ns\n", $1, ns
      else if (ns < 1e6) printf "%s %.2f us\n", $1, ns / 1e3
      else printf "%s %.2f ms\n", $1, ns / 1e6 }'
}
# The time of one benchmark among those bench_times gave last ($times).
t() { awk -v n="$1" '$1 == n { print $2 " " $3 }' <<<"$times"; }

# A run under /usr/bin/time -v: "KB STATUS BYTES", its peak resident set, exit status and the
# bytes of its standard output; its standard error is kept in $tmp/stderr.
peak() {
  local bytes
  bytes=$(/usr/bin/time -v -o "$tmp/time" "$@" 2>"$tmp/stderr" | wc -c) || true
  echo "$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$tmp/time")" \
    "$(sed -n 's/.*Exit status: //p' "$tmp/time")" "$bytes"
}

# ---- The table --------------------------------------------------------------------------------

commit=$(git rev-parse --short HEAD 2>/dev/null || echo "an unknown commit")
echo "Measured at $commit on $(date -u +%Y-%m-%d), under a load of $(cut -d' ' -f1 /proc/loadavg):"
echo
echo "| # | figure | value |"
echo "| --- | --- | --- |"

# 1: qvhost alone, and the default runs.
read -r help _ < <(ir_run -l "$qvhost" --help)
read -r mixer _ < <(ir_run -l "$qvhost" describe INLETMIXER)
read -r vessel _ < <(ir_run -l "$qvhost" describe Tarvo3)
row 1 "\`qvhost --help\` / default \`describe INLETMIXER\` / default \`describe Tarvo3\`, Ir" \
  "$(mega "$help") / $(mega "$mixer") / $(mega "$vessel")"

# 2: the fixed part of a run, cut by the functions of the default describe INLETMIXER.
valgrind --tool=callgrind --callgrind-out-file="$tmp/run" "$qvhost" describe INLETMIXER \
  >/dev/null 2>"$tmp/valgrind"
start=$(inclusive '_dl_start ')
loaded=$(inclusive 'dlopen@@')
checked=$(($(inclusive 'qv::LoadCheckedLibrary(\[abi:cxx11\])?\(') - loaded))
row 2 "default \`describe INLETMIXER\`, Ir: starting the process; copying and checking \`Tarvo3.so\` and \
its dependency / their \`dlopen\`" \
  "$(mega "$start"); $(mega "$checked") / $(mega "$loaded") ($(ratio "$checked" "$loaded")x)"

# 3: the mixer's description over 128 and 512 feeds: a further line, and the run's fixed part.
read -r ir128 lines128 < <(ir_run -l "$qvhost" describe INLETMIXER --components "$C8" --connect "IN_F=$(feeds 128)")
read -r ir512 lines512 < <(ir_run -l "$qvhost" describe INLETMIXER --components "$C8" --connect "IN_F=$(feeds 512)")
slope=$(ratio $((ir512 - ir128)) $((lines512 - lines128)) 1)
fixed=$(awk -v i="$ir128" -v s="$slope" -v l="$lines128" 'BEGIN { printf "%.0f", i - s * l }')
row 3 "\`describe INLETMIXER\`, 8 components, 128 / 512 feeds: Ir, lines" \
  "$(mega "$ir128"), $(grouped "$lines128") lines / $(mega "$ir512"), $(grouped "$lines512") lines"
row 3 "the same: a further line; the run's fixed part; the 128-feed run a line" \
  "$(grouped "$slope") Ir; $(mega "$fixed"); $(grouped "$(ratio "$ir128" "$lines128" 0)") Ir"

# 4: the mixer's evaluation with Jacobian rows, by feeds.
read -r e1 _ < <(ir_run -l "$qvhost" eval INLETMIXER --jacobian --connect "IN_F=$(feeds 2500)")
read -r e2 _ < <(ir_run -l "$qvhost" eval INLETMIXER --jacobian --connect "IN_F=$(feeds 5000)")
read -r e4 _ < <(ir_run -l "$qvhost" eval INLETMIXER --jacobian --connect "IN_F=$(feeds 10000)")
row 4 "\`eval INLETMIXER --jacobian\`, 2,500 / 5,000 / 10,000 feeds: Ir, growth a doubling" \
  "$(giga "$e1") / $(giga "$e2") / $(giga "$e4"); $(ratio "$e2" "$e1"), $(ratio "$e4" "$e2") a doubling"

# 5: the vessel's description by components, per byte written.
read -r d250 b250 < <(ir_run -c "$qvhost" describe Tarvo3 --components "$(components 250)")
read -r d1000 b1000 < <(ir_run -c "$qvhost" describe Tarvo3 --components "$(components 1000)")
row 5 "\`describe Tarvo3\`, 250 / 1,000 components: Ir, Ir a byte of the bytes written" \
  "$(mega "$d250"), $(ratio "$d250" "$b250") a byte of $(grouped "$b250") / $(mega "$d1000"), \
$(ratio "$d1000" "$b1000") a byte of $(grouped "$b1000")"

# 6: the vessel's peak memory by components, and past the job's non-zero limit.
read -r k1000 _ m1000 < <(peak "$qvhost" describe Tarvo3 --components "$(components 1000)")
read -r k2000 _ m2000 < <(peak "$qvhost" describe Tarvo3 --components "$(components 2000)")
read -r k4000 s4000 _ < <(peak "$qvhost" describe Tarvo3 --components "$(components 4000)")
nonzeros=$(grep -o '([0-9]* in the job)' "$tmp/stderr" | tr -dc 0-9 || true)
row 6 "\`describe Tarvo3\`, 1,000 / 2,000 components: peak resident set, a byte written" \
  "$(grouped "$k1000") kB ($(ratio $((k1000 * 1024)) "$m1000" 3) a byte) / $(grouped "$k2000") kB \
($(ratio $((k2000 * 1024)) "$m2000" 3) a byte)"
row 6 "\`describe Tarvo3\`, 4,000 components" \
  "exit $s4000 naming the job's $(grouped "${nonzeros:-0}") non-zeros; $(grouped "$k4000") kB"

# 7: a residual request against its routine.
calls=$bin/procedure_call_bench
changed=$(per_call "$calls" 'BM_ResidualChangedInput$' 'BM_ResidualChangedInput\(' 'EvaluateResiduals')
unchanged=$(per_call "$calls" 'BM_ResidualUnchangedInputs$' 'BM_ResidualUnchangedInputs\(' 'EvaluateResiduals')
bare=$(per_call "$calls" 'BM_BareRoutine$' 'BM_BareRoutine\(' '0x')
row 7 "residual request with a changed input / unchanged inputs / the bare routine, Ir" \
  "$(grouped "$changed" 1) / $(grouped "$unchanged" 1) / $(grouped "$bare" 1) Ir \
(changed $(ratio "$changed" "$bare")x bare)"
times=$(bench_times "$calls" '.')
row 7 "the same, times" "$(t BM_ResidualChangedInput) / $(t BM_ResidualUnchangedInputs) / $(t BM_BareRoutine)"

# 8: Jacobian rows: by differences against its four routine calls, analytic, from the cache.
rows=$bin/jacobian_bench
row_ir() { per_call "$rows" "$1" 'JacobianRow\(' 'Request\('; }
routine=$(per_call "$rows" 'BM_DifferencesRoutineCalls$' 'BM_DifferencesRoutineCalls\(' '0x')
differences=$(row_ir 'BM_DifferencesRow$')
row 8 "Jacobian row by differences / its routine, a call, Ir" \
  "$(grouped "$differences" 1) / $(grouped "$routine" 1) Ir \
(the row $(ratio "$differences" "$(awk -v r="$routine" 'BEGIN { print 4 * r }')" 3)x four calls)"
row 8 "Jacobian row analytic; from the cache, analytic / by differences, Ir" \
  "$(grouped "$(row_ir 'BM_AnalyticRow$')" 1); $(grouped "$(row_ir 'BM_AnalyticRowCached$')" 1) / \
$(grouped "$(row_ir 'BM_DifferencesRowCached$')" 1) Ir"
times=$(bench_times "$rows" 'BM_DifferencesRow$|BM_DifferencesRoutineCalls')
row 8 "Jacobian row by differences / its four routine calls, times" \
  "$(t BM_DifferencesRow) / $(t BM_DifferencesRoutineCalls)"

# 9: loading the model library, and the default runs in one process, timed.
times=$(bench_times "$bin/lifecycle_bench" '.')
row 9 "check of \`Tarvo3.so\` and its dependency / their \`dlopen\` and \`dlclose\`, times" \
  "$(t BM_CheckModelLibrary) / $(t BM_DlopenModelLibrary)"
row 9 "default \`describe Tarvo3\` / \`describe INLETMIXER\` in one process, times" \
  "$(t BM_DescribeModel/Tarvo3) / $(t BM_DescribeModel/INLETMIXER)"

if [[ -z "$san" ]]; then
  echo
  echo "(no sanitizer build given: rows 10 and 11 left out)"
  exit 0
fi

# 10: the allocation-failure test of the assignments on one core, sanitizers against Release
# (gtest's time for the test; the median of three runs of each, alternated).
suite_ms() {
  taskset -c 0 "$1/tarvo3_assignments_test" --gtest_filter='Tarvo3AssignmentFailures.*' |
    sed -n 's/.*ran. (\([0-9]*\) ms total).*/\1/p'
}
median() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
sanitized=()
release=()
for _ in 1 2 3; do
  sanitized+=("$(suite_ms "$san")")
  release+=("$(suite_ms "$bin")")
done
slow=$(median "${sanitized[@]}")
fast=$(median "${release[@]}")
row 10 "allocation-failure test of the assignments, one core: sanitizers / Release" \
  "$(grouped "$slow") / $(grouped "$fast") ms ($(ratio "$slow" "$fast" 1)x)"

# 11: the allocation sweep: time and peak memory in each build.
sweep() {
  /usr/bin/time -v -o "$tmp/time" "$1/allocation_sweep_test" >/dev/null 2>&1
  local elapsed kb
  elapsed=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$tmp/time" |
    awk -F: '{ s = 0; for (i = 1; i <= NF; ++i) s = s * 60 + $i; printf "%.1f s", s }')
  kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$tmp/time")
  echo "$elapsed, $(grouped "$kb") kB"
}
row 11 "allocation sweep, sanitizers / Release: time, peak resident set" "$(sweep "$san") / $(sweep "$bin")"
