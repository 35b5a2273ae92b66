#!/usr/bin/env bash
# The set-up scripts' phase runner: a passing phase is one line, a failing one shows
# its own error output and where its log is and stops the script with the step's
# status, a warning fails a build phase.
#   phases_test.sh PHASES_SH
set -uo pipefail
phases=$(realpath "${1:?usage: phases_test.sh PHASES_SH}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# run NAME SCRIPT_BODY: runs a script that sources the runner; sets out and rc.
run() {
  printf 'set -euo pipefail\nsource %q\n%s\n' "$phases" "$2" >"$work/$1.sh"
  out=$(cd "$work" && env -u KP_LOG_DIR -u KP_PHASE_FD CI= bash "$1.sh" 2>&1)
  rc=$?
}
expect() {  # NAME CONDITION_TEXT TEST...
  local name=$1 what=$2
  shift 2
  if ! "$@"; then
    echo "FAIL $name: $what"
    printf '%s\n' "$out" | sed 's/^/    | /'
    failures=$((failures + 1))
  fi
}
has() { grep -q -F -- "$1" <<<"$out"; }
hasnt() { ! has "$1"; }
hasline() { grep -q -x -F -- "$1" <<<"$out"; }
lines() { [ "$(printf '%s\n' "$out" | wc -l)" -eq "$1" ]; }

run pass 'phase "testing (x)" pass sh -c "echo noise; echo \"100% tests passed, 0 tests failed out of 12\""
echo next-step'
expect pass "exit 0" [ "$rc" -eq 0 ]
expect pass "one line per phase, with the test count, output only in the log" lines 2
expect pass "test count" has "(12 tests)"
expect pass "noise kept in the log" grep -q noise "$work/build/logs/pass.log"

run status 'phase "building (x)" status sh -c "echo \"a.cpp:3:1: error: no such thing\" >&2; exit 7"
echo next-step'
expect status "the step's status" [ "$rc" -eq 7 ]
expect status "its own error output" has "a.cpp:3:1: error: no such thing"
expect status "names the phase and the log" has "building (x) failed (exit 7); full log: build/logs/status.log"
expect status "stops the script" hasnt next-step

# A function as the step stops at its first failing command.
run function 'two() { echo first; false; echo second; }
phase "two steps" function two'
expect function "fails" [ "$rc" -eq 1 ]
expect function "first step's output shown" has first
expect function "stops at the failing step" hasnt second

# The failure shown is the first failing test's output, without the tests that
# passed beside it, however long the log.
cat >"$work/ctest.txt" <<'LOG'
      Start  6: A.a
 5/9 Test  #5: A.z ..................................   Passed    0.10 sec
      Start  7: A.b
 6/9 Test  #6: A.a ..................................   Passed    0.10 sec
 7/9 Test  #7: A.b ..................................***Failed    0.20 sec
x.cpp:9: Failure
      Start  8: A.c
 8/9 Test  #8: A.c ..................................   Passed    0.10 sec
LOG
run long "phase \"testing (y)\" long sh -c 'seq 1 500; cat ctest.txt; seq 1000 1500; echo \"The following tests FAILED:\"; exit 8'"
expect long "failing test's line" has "7/9 Test  #7: A.b ...***Failed"
expect long "failing test's output" has "x.cpp:9: Failure"
expect long "the list of failed tests" has "The following tests FAILED:"
expect long "not the tests that passed" hasnt "Passed"
expect long "not the whole log" hasnt 1300

for w in "b.cpp:1:2: warning: unused variable [-Wunused-variable]" "/usr/bin/ld: warning: x.o: missing .note.GNU-stack section" "CMake Warning at CMakeLists.txt:3 (message):"; do
  run warning "phase --no-warnings \"building (z)\" warning echo $(printf %q "$w")"
  expect "warning ($w)" "fails" [ "$rc" -ne 0 ]
  expect "warning ($w)" "shows it" has "$w"
done
run warning_allowed 'phase "testing (z)" allowed echo "a test printing warning: something"'
expect warning_allowed "warnings only checked where asked" [ "$rc" -eq 0 ]

run ci 'phase "building (w)" ci sh -c "seq 1 300; exit 3"'
expect ci "without CI a short tail" eval '! hasline 1'
out=$(cd "$work" && env -u KP_LOG_DIR -u KP_PHASE_FD CI=true bash ci.sh 2>&1)
expect ci "CI=true prints the whole log" hasline 1

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "phase runner: all checks passed"
