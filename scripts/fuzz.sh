#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/ (or $QEN_FUZZ_BUILD_DIR) and
# runs each for a given time, starting from its seed corpus.
#
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]
#
# Targets are the names of fuzz/CMakeLists.txt (xml, zip, ...); default all.
# New inputs go to build-fuzz/fuzz/work/<target>/ (the seed corpus in the
# tree is never written); an input that fails is kept as
# build-fuzz/fuzz/findings/<target>-crash-... and makes the script fail.
# clang and libFuzzer are installed on demand (Debian packages).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
all=(xml data_packet remote_wire remote_client zip format_sql dist_list hive service_table ini)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")
build=${QEN_FUZZ_BUILD_DIR:-$top/build-fuzz}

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
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
findings=$build/fuzz/findings
mkdir -p "$findings"
failed=()
for t in "${targets[@]}"; do
  work=$build/fuzz/work/$t
  mkdir -p "$work"
  echo "== $t: $seconds s"
  if ! "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
      -artifact_prefix="$findings/$t-" -print_final_stats=1 "$work" "$top/fuzz/corpus/$t" \
      >"$build/fuzz/$t.log" 2>&1; then
    failed+=("$t")
    echo "   FAILED: see $build/fuzz/$t.log and $findings/"
    grep -m3 -E "ERROR|runtime error|fuzz property failed|Sanitizer" "$build/fuzz/$t.log" | sed 's/^/   /' || true
  else
    grep -E "stat::number_of_executed_runs|cov:" "$build/fuzz/$t.log" | tail -2 | sed 's/^/   /' || true
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "Targets with findings: ${failed[*]}" >&2; exit 1; }
