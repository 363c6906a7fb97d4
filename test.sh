#!/usr/bin/env bash
# Installs what is missing, builds, starts the servers the tests need, runs
# every test and prints CTest's summary. Exits non-zero on any failure.
# QEN_SANITIZE=1 builds with ASan and UBSan (in build-sanitize/, where any
# undefined behaviour ends the test that meets it), QEN_SANITIZE=thread with
# ThreadSanitizer (in build-tsan/, where a data race fails the test that
# meets it); extra arguments go to ctest (for example: ./test.sh -L common).
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
cd "$top"
scripts/install-deps.sh
scripts/build.sh
build=$(scripts/build-dir.sh)

# Test servers: each script in scripts/services/ takes "start" (printing the
# environment variables the tests read, as export lines) and "stop".
# Their folder is in memory where the system offers one: the tests need no
# data to outlast the run, and a database server on disk spends most of a
# schema test waiting for its writes to be flushed (ten times longer on a
# busy machine).
# The memory folder must have room for the servers' data (about 200 MiB; a
# container's /dev/shm is often 64 MiB).
runtime_min_kib=$((1024 * 1024))
runtime_parent=/tmp
if [ -d /dev/shm ] && [ -w /dev/shm ] &&
  [ "$(df -Pk /dev/shm | awk 'NR == 2 { print $4 }')" -ge "$runtime_min_kib" ]; then
  runtime_parent=/dev/shm
fi
export QEN_TEST_RUNTIME=${QEN_TEST_RUNTIME:-$(mktemp -d "$runtime_parent/qen-test.XXXXXX")}
started=()
stop_services() {
  for s in "${started[@]}"; do "$s" stop || true; done
  rm -rf "$QEN_TEST_RUNTIME"
}
trap stop_services EXIT
for s in "$top"/scripts/services/*.sh; do
  [ -e "$s" ] || continue
  env_lines=$("$s" start)
  eval "$env_lines"
  started+=("$s")
done

# The sanitizer build reports leaks; those of system libraries are not ours.
export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# The ThreadSanitizer build cannot see inside Qt (scripts/tsan.supp).
export TSAN_OPTIONS="suppressions=$top/scripts/tsan.supp:print_suppressions=0${TSAN_OPTIONS:+:$TSAN_OPTIONS}"

cd "$build"
ctest --output-on-failure -j "$(nproc)" "$@"
