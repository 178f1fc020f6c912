#!/usr/bin/env bash
# Evaluates the property-flash model at a state that its own flash routines give, through qvhost.
#
#   flashed_state.sh QVHOST BASIS COMPONENTS T P Z [TOLERANCE]
#     BASIS       Equation     the TP flash (FLASHBASIS "Procedure") at T, P and the feed Z gives
#                              the phases and their properties; the equation flash with the rigorous
#                              properties is evaluated there, the stability flash's DSID, LOCK1 and
#                              LOCK2 taken from its own call;
#                 ProcedurePH  the PH flash at P, the enthalpy of that TP state and Z gives the
#                              state back, and the "ProcedurePH" basis is evaluated there.
#     COMPONENTS  A,B,...   Z  z1,z2,... one fraction per component
#
# A flash basis's state is reached by repeated evaluation: every procedure output takes the value
# its routine computes (the variable minus its residual), then the phase fraction of liquid 1, the
# extended vapour fraction, the mixture enthalpy and the liquids' mass densities follow from their
# definitions; three rounds settle the properties that depend on the flash's outputs.
#
# Prints the "--set" options of the state and the final evaluation. With TOLERANCE, exits 1 when
# any residual exceeds it in magnitude (the offending lines go to standard error).
set -euo pipefail

if [ $# -lt 6 ]; then
  echo "usage: $0 QVHOST BASIS COMPONENTS T P Z [TOLERANCE]" >&2
  exit 2
fi
qvhost=$1 basis=$2 components=$3 t=$4 p=$5 z=$6 tolerance=${7:-}
case "$basis" in
  Equation | ProcedurePH) ;;
  *) echo "$0: BASIS must be Equation or ProcedurePH, not \"$basis\"" >&2; exit 2 ;;
esac

IFS=, read -r -a names <<<"$components"
IFS=, read -r -a fractions <<<"$z"
if [ ${#names[@]} -ne ${#fractions[@]} ]; then
  echo "$0: Z needs one fraction per component" >&2
  exit 2
fi
feed=()
for k in "${!names[@]}"; do feed+=(--set "Z(${names[$k]})=${fractions[$k]}"); done

# eval ARGS... : the model's evaluation; stops the script with qvhost's message when it fails.
evaluate() {
  "$qvhost" eval PROPS_TARVO3 --components "$components" "${feed[@]}" "$@"
}

# The next state from one evaluation (standard input): the procedure outputs named by OUTPUTS
# ("all" or a list of paths) at their computed values, then the quantities DEFINED from them (a
# list of LF1, VFR, H and RHOML). Prints one "PATH=VALUE" per line, values to 17 digits.
next_state() {
  awk -v outputs="$1" -v defined=" $2 " '
    $1 == "value" && $5 != "" { value[$2] = $4 }
    $1 == "equation" && $8 ~ /^[A-Za-z0-9_]+\[[0-9_]+\]\(/ { output[$2] = $6 }
    $1 == "residual" && ($2 in output) {
      path = output[$2]
      if (outputs == "all" || index(" " outputs " ", " " path " ")) state[path] = value[path] - $5
    }
    END {
      for (path in value) if (!(path in state)) state[path] = value[path]
      if (index(defined, " LF1 ")) state["LF1"] = 1 - state["VF"] - state["LF2"]
      if (index(defined, " VFR ")) state["VFR"] = state["VF"]
      if (index(defined, " H ")) state["H"] = state["VF"] * state["HV"] + state["LF1"] * state["HL1"] + state["LF2"] * state["HL2"]
      if (index(defined, " RHOML ")) {
        state["RHOML1"] = state["RHOL1"] * state["MWL1"]
        state["RHOML2"] = state["RHOL2"] * state["MWL2"]
      }
      for (path in state) if (path !~ /^Z\(/) printf "%s=%.17g\n", path, state[path]
    }'
}

# The options that put the state of the file $state on the command line.
state_options() {
  local line
  while IFS= read -r line; do printf '%s\n' --set "$line"; done <"$state"
}

# Three rounds of a procedure basis from the state in $state, the quantities DEFINED recomputed.
settle() {
  local flash=$1 defined=$2 round options
  for round in 1 2 3; do
    mapfile -t options < <(state_options)
    evaluate --set FLASHBASIS="$flash" "${options[@]}" | next_state all "$defined" >"$state.next"
    mv "$state.next" "$state"
  done
}

state=$(mktemp)
trap 'rm -f "$state" "$state.next"' EXIT
printf 'T=%s\nP=%s\n' "$t" "$p" >"$state"
settle Procedure "LF1 VFR H RHOML"
if [ "$basis" = ProcedurePH ]; then
  # The PH flash is given P and the enthalpy of the TP state, and solves T back.
  settle ProcedurePH "LF1 VFR RHOML"
else
  evaluate --set FLASHBASIS=Equation $(state_options) | next_state "DSID LOCK1 LOCK2" "" >"$state.next"
  mv "$state.next" "$state"
fi
mapfile -t options < <(state_options)

# The state as options to paste on a command line.
for k in "${!names[@]}"; do printf -- "--set 'Z(%s)=%s'\n" "${names[$k]}" "${fractions[$k]}"; done
sort "$state" | while IFS= read -r line; do printf -- "--set '%s'\n" "$line"; done
result=$(evaluate --set FLASHBASIS="$basis" "${options[@]}")
printf '%s\n' "$result" | grep -E '^(equation|residual|summary) '
if [ -n "$tolerance" ]; then
  printf '%s\n' "$result" | awk -v tol="$tolerance" '
    $1 == "residual" { r = $5 < 0 ? -$5 : $5; if (!(r <= tol)) { print "residual above " tol ": " $0 > "/dev/stderr"; bad = 1 } ; n++ }
    END { if (n == 0) { print "no residual evaluated" > "/dev/stderr"; bad = 1 }; exit bad }'
fi
