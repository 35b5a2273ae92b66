# Sourced by the set-up scripts (run from the repository root). Each step runs as a
# phase: its whole output goes to a log file, the screen gets one line with the
# phase's name and time. A failing phase prints its own error output and where its
# log is, and the script exits with the step's status.
#
#   phase [--no-warnings] LABEL LOGNAME COMMAND [ARG...]
#
# --no-warnings (for configuring and building) also fails the phase when the log
# holds a warning: a compiler, linker or CMake warning is as much a failure as an
# error. With CI=true a failing phase prints its whole log (the runner may keep no
# files).
#
# KP_LOG_DIR      where the logs go (default build/logs)
# KP_PHASE_FD     where the phase lines go (default 1; demo.sh uses 2 and keeps its
#                 stdout for msphost)

kp_script=$(basename "$0")
kp_log_dir=${KP_LOG_DIR:-$PWD/build/logs}
kp_phase_fd=${KP_PHASE_FD:-1}
mkdir -p "$kp_log_dir"
# Later scripts (fuzz-replay.sh from test.sh) log into the same folder.
export KP_LOG_DIR=$kp_log_dir

kp_duration() {
  local s=$1
  if [ "$s" -lt 60 ]; then
    printf '%d s' "$s"
  else
    printf '%d min %02d s' $((s / 60)) $((s % 60))
  fi
}

# Log paths relative to where the user is, when they are below it.
kp_show_path() {
  case "$1" in
    "$PWD"/*) printf '%s' "${1#"$PWD"/}" ;;
    *) printf '%s' "$1" ;;
  esac
}

# The part of a log that says what went wrong: from the first line that looks like a
# failure (ninja's FAILED:, a compiler error, a failed test, a sanitizer report)
# without ctest's lines for tests that passed, then the log's last lines (ctest's
# list of failed tests).
kp_failure_excerpt() {
  local log=$1 first
  if [ "${CI:-}" = true ]; then
    cat "$log"
    return
  fi
  first=$(grep -n -m1 -E '^FAILED: |error:|Error:|ERROR|CMake Error|\*\*\*(Failed|Exception|Timeout)|Segmentation fault|WARNING: ThreadSanitizer|runtime error:|deadly signal' "$log" | cut -d: -f1 || true)
  if [ -z "$first" ]; then
    tail -n 40 "$log"
    return
  fi
  tail -n +"$first" "$log" |
    grep -v -E '^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* (Passed|Skipped|Not Run)' |
    sed -E 's/ \.{4,}/ .../' >"$log.excerpt" || true
  if [ "$(wc -l <"$log.excerpt")" -gt 95 ]; then
    head -n 80 "$log.excerpt"
    echo "..."
    tail -n 15 "$log.excerpt"
  else
    cat "$log.excerpt"
  fi
  rm -f "$log.excerpt"
}

kp_fail() {  # MESSAGE STATUS
  echo "$kp_script: $1" >&"$kp_phase_fd"
  exit "$2"
}

phase() {
  local check_warnings=0
  if [ "$1" = --no-warnings ]; then
    check_warnings=1
    shift
  fi
  local label=$1 log="$kp_log_dir/$2.log"
  shift 2
  local start=$SECONDS rc flags=$-
  printf '%-34s ' "$label" >&"$kp_phase_fd"
  # A subshell outside any || or if: errexit still stops a function given as the
  # command at its first failing step.
  set +e
  (set -e; "$@") </dev/null >"$log" 2>&1
  rc=$?
  case "$flags" in *e*) set -e ;; esac
  local took
  took=$(kp_duration $((SECONDS - start)))
  if [ "$rc" -ne 0 ]; then
    printf 'FAILED after %s\n' "$took" >&"$kp_phase_fd"
    kp_failure_excerpt "$log" >&"$kp_phase_fd"
    kp_fail "$label failed (exit $rc); full log: $(kp_show_path "$log")" "$rc"
  fi
  if [ "$check_warnings" -eq 1 ] && grep -q -E 'warning:|CMake Warning' "$log"; then
    local count
    count=$(grep -c -E 'warning:|CMake Warning' "$log")
    printf 'FAILED after %s: %d warning(s)\n' "$took" "$count" >&"$kp_phase_fd"
    grep -E -A3 'warning:|CMake Warning' "$log" | head -n 60 >&"$kp_phase_fd"
    kp_fail "$label gave warnings; full log: $(kp_show_path "$log")" 1
  fi
  local note=
  local tests
  tests=$(grep -Eo 'tests failed out of [0-9]+' "$log" | tail -n 1 | grep -Eo '[0-9]+$' || true)
  [ -z "$tests" ] || note=" ($tests tests)"
  printf '%s%s\n' "$took" "$note" >&"$kp_phase_fd"
}
