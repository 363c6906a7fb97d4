#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ (or $QEN_FUZZ_BUILD_DIR) and
# runs each for a given time, starting from its seed corpus.
#
#   scripts/fuzz.sh [seconds per target, default 1200] [target ...]
#
# Targets are the names of fuzz/CMakeLists.txt (xml, zip, ...); default all.
# $QEN_FUZZ_JOBS targets run at a time (default: half the processors, at
# most 4), each on one processor; the whole default run takes three rounds
# of 20 minutes with 4. The default time gives the slowest targets (ini,
# remote_client) one to two million runs and the others several million
# (docs/fuzzing.md, "How long"). A target with a dictionary,
# fuzz/dict/<target>.dict, gets it: the tokens its checks look for (a JSON
# "\u0000" in a listed name was found after a quarter of a million runs
# with it, after 19 million without it).
# The targets' scratch files go to a folder in memory (/dev/shm) when the
# system has one with room, which makes the targets that write files 10 to
# 20 times faster; the folder is removed at the end.
# New inputs go to build-fuzz/fuzz/work/<target>/ (the seed corpus in the
# tree is never written); an input that fails is kept as
# build-fuzz/fuzz/findings/<target>-crash-... and makes the script fail.
# clang and libFuzzer are installed on demand (Debian packages).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-1200}
[ $# -gt 0 ] && shift
all=(xml data_packet remote_wire remote_client zip format_sql dist_list hive service_table ini)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")
build=${QEN_FUZZ_BUILD_DIR:-$top/build-fuzz}
half=$(($(nproc) / 2))
[ "$half" -ge 1 ] || half=1
[ "$half" -le 4 ] || half=4
jobs=${QEN_FUZZ_JOBS:-$half}

have_libfuzzer() {
  command -v clang++ >/dev/null 2>&1 || return 1
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
    clang++ -x c++ -fsanitize=fuzzer - -o /dev/null >/dev/null 2>&1
}
if ! have_libfuzzer; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Instalando clang y libFuzzer"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends clang >/dev/null
  version=$(clang++ --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -1)
  $sudo apt-get install -y -qq --no-install-recommends "libclang-rt-$version-dev" >/dev/null
  have_libfuzzer || { echo "clang cannot link libFuzzer programs" >&2; exit 1; }
fi

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQEN_FUZZ=ON -DQEN_BUILD_TESTS=OFF -DQEN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target "${targets[@]/#/fuzz_}"

# Scratch in memory: 1 GiB free is far more than the targets write.
scratch_parent=${TMPDIR:-/tmp}
if [ -d /dev/shm ] && [ -w /dev/shm ] && [ "$(df -Pk /dev/shm | awk 'NR == 2 { print $4 }')" -ge $((1024 * 1024)) ]; then
  scratch_parent=/dev/shm
fi
scratch=$(mktemp -d "$scratch_parent/qen-fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
findings=$build/fuzz/findings
mkdir -p "$findings"

# One target's run; its log and its answer ("ok" or "failed") beside it.
run_target() {
  local t=$1 work=$build/fuzz/work/$1 dict=()
  mkdir -p "$work"
  [ -f "$top/fuzz/dict/$t.dict" ] && dict=(-dict="$top/fuzz/dict/$t.dict")
  if "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 "${dict[@]}" \
      -artifact_prefix="$findings/$t-" -print_final_stats=1 "$work" "$top/fuzz/corpus/$t" \
      >"$build/fuzz/$t.log" 2>&1; then
    echo ok >"$build/fuzz/$t.result"
  else
    echo failed >"$build/fuzz/$t.result"
  fi
}

echo "== ${#targets[@]} targets, $seconds s each, $jobs at a time"
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  rm -f "$build/fuzz/$t.result"
  run_target "$t" &
  running=$((running + 1))
done
wait

failed=()
for t in "${targets[@]}"; do
  echo "== $t"
  if [ "$(cat "$build/fuzz/$t.result" 2>/dev/null)" != ok ]; then
    failed+=("$t")
    echo "   FAILED: see $build/fuzz/$t.log and $findings/"
    grep -m3 -E "ERROR|runtime error|fuzz property failed|Sanitizer" "$build/fuzz/$t.log" | sed 's/^/   /' || true
  else
    grep -E "stat::number_of_executed_units|stat::average_exec_per_sec|cov:" "$build/fuzz/$t.log" | tail -3 |
      sed 's/^/   /' || true
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "Targets with findings: ${failed[*]}" >&2; exit 1; }
