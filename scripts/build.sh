#!/usr/bin/env bash
# Configures and builds: every target, or, given target names as arguments,
# only those and what they need (./run.sh builds what it runs, ./test.sh
# everything). The normal build goes to build/ (or $QEN_BUILD_DIR);
# QEN_SANITIZE=1 builds with ASan and UBSan into a folder of its own,
# build-sanitize/ (or $QEN_BUILD_DIR-sanitize), and QEN_SANITIZE=thread with
# ThreadSanitizer into build-tsan/ (or $QEN_BUILD_DIR-tsan), so no build ever
# keeps another's setting. scripts/build-dir.sh prints the folder in use.
#
# It runs $CMAKE_BUILD_PARALLEL_LEVEL jobs (default: one per processor).
# Everything CMake, Ninja and the compiler say goes to build.log in the build
# folder; on a terminal one line shows the progress, elsewhere (CI) a line at
# every tenth of the build. A failure prints the failed steps with the
# compiler's messages (or, when no step failed, the log's last lines) and
# names the log.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$("$top/scripts/build-dir.sh")
sanitize=OFF
thread=OFF
case "${QEN_SANITIZE:-0}" in
  0 | "") ;;
  1) sanitize=ON ;;
  thread) thread=ON ;;
  *) echo "QEN_SANITIZE is 1 (ASan and UBSan), thread (ThreadSanitizer) or unset, not \"$QEN_SANITIZE\"" >&2; exit 2 ;;
esac
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
target_args=()
[ $# -eq 0 ] || target_args=(--target "$@")
# Lines of the log a failure prints: from Ninja's first failed step on, or,
# when no step failed (CMake's own errors), the last ones.
failure_lines=200
tail_lines=40

mkdir -p "$build"
log=$build/build.log
: >"$log"

# Copies the build's output to the log and shows Ninja's "[done/total]" as
# progress. A new total (Ninja's own run of CMake comes first) starts anew.
# A step that has not finished anything yet ("[0/2] Re-checking globbed
# directories...") is not progress; when Ninja finds nothing to do, that is
# said instead, so a build that is up to date does not look stuck at 0%.
progress() {
  local line finished total=0 tenth shown=-1 terminal=0 printed=0 uptodate=0
  [ -t 1 ] && terminal=1
  exec 3>>"$log"
  while IFS= read -r line; do
    printf '%s\n' "$line" >&3
    [ "$line" = "ninja: no work to do." ] && uptodate=1
    [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\  ]] || continue
    [ "${BASH_REMATCH[1]}" -gt 0 ] || continue
    [ "${BASH_REMATCH[2]}" = "$total" ] || shown=-1
    finished=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
    if [ "$terminal" = 1 ]; then
      printf '\rbuild: %d/%d (%d%%)\033[K' "$finished" "$total" $((100 * finished / total))
      printed=1
      continue
    fi
    tenth=$((10 * finished / total))
    [ "$tenth" -gt "$shown" ] || continue
    shown=$tenth
    printf 'build: %d/%d (%d%%)\n' "$finished" "$total" $((100 * finished / total))
  done
  if [ "$uptodate" = 1 ]; then
    [ "$printed" = 1 ] && printf '\r\033[K'
    printf 'build: up to date, nothing to rebuild\n'
  elif [ "$printed" = 1 ]; then
    printf '\n'
  fi
  exec 3>&-
}

status=0
{
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${QEN_BUILD_TYPE:-RelWithDebInfo}" \
    -DQEN_SANITIZE="$sanitize" -DQEN_SANITIZE_THREAD="$thread" &&
    NINJA_STATUS='[%f/%t] ' cmake --build "$build" -j "$jobs" "${target_args[@]}"
} 2>&1 | progress || status=$?
[ "$status" = 0 ] && exit 0

{
  echo "build: failed; the whole log is $log"
  if grep -q '^FAILED: ' "$log"; then
    sed -n '/^FAILED: /,$p' "$log" | head -n "$failure_lines"
  else
    tail -n "$tail_lines" "$log"
  fi
} >&2
exit "$status"
