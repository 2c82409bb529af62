#!/usr/bin/env bash
# Builds everything and runs every test: formatting, the native build, the
# Windows module under Wine, AddressSanitizer + UndefinedBehaviorSanitizer
# (with the fuzz targets over their corpora), ThreadSanitizer, the
# benchmark's quick mode, the playground in WebAssembly in a headless
# browser, and curvix-farm on a real Slurm of its own (as root only: a stage
# that cannot run says so, and the run does not pass).
#   tools/test-all.sh [native|windows|asan|tsan|web|farm|format ...]   only those stages
set -uo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh || exit 1

stages=("$@")
[[ ${#stages[@]} -eq 0 ]] && stages=(format native windows asan tsan web farm)
jobs=$(nproc)
passed=0
failed=0
failures=()
not_run=()

run_stage() {
  local name=$1; shift
  local start=$SECONDS
  echo "=== $name" >&2
  "$@"
  local status=$?
  if [[ $status -eq 0 ]]; then
    passed=$((passed + 1))
    echo "=== $name passed in $((SECONDS - start)) s" >&2
  elif [[ $status -eq 77 ]]; then
    not_run+=("$name")
    echo "=== $name NOT RUN" >&2
  else
    failed=$((failed + 1))
    failures+=("$name")
    echo "=== $name FAILED after $((SECONDS - start)) s" >&2
  fi
}

format_check() {
  git ls-files '*.h' '*.cpp' '*.c' | xargs clang-format --dry-run -Werror
}

# The asan stage also runs every fuzz target over its corpus and then lets it
# explore for CURVIX_FUZZ_SECONDS (default 15) each.
preset_stage() {
  local preset=$1
  local extra=()
  [[ $preset == asan ]] && extra=(-DCURVIX_FUZZ_SECONDS="${CURVIX_FUZZ_SECONDS:-15}")
  cmake --preset "$preset" "${extra[@]}" >/dev/null &&
    cmake --build --preset "$preset" -j "$jobs" &&
    ctest --preset "$preset" -j "$jobs"
}

# The playground's renders are held to the native curvix-render's and to the
# native frei0r module's in ffmpeg and melt, which are built first; the
# threaded site carries the single-threaded module, built before it.
web_stage() {
  cmake --preset native >/dev/null &&
    cmake --build --preset native -j "$jobs" --target curvix-render curvix_module curvix_frei0r &&
    preset_stage web-single &&
    preset_stage web
}

# curvix-farm on a real Slurm: the test starts a munged, a slurmctld and two
# slurmd of its own, and slurmd must be root to run every job's processes.
farm_stage() {
  if [[ $(id -u) -ne 0 ]]; then
    echo "farm: not run: it starts Slurm's daemons, which needs root" >&2
    return 77
  fi
  cmake --preset native >/dev/null &&
    cmake --build --preset native -j "$jobs" --target curvix-render curvix_module &&
    CURVIX_SLURM_TEST=1 ctest --preset native -L slurm --no-tests=error
}

for stage in "${stages[@]}"; do
  case "$stage" in
    format) run_stage format format_check ;;
    native | windows | asan | tsan) run_stage "$stage" preset_stage "$stage" ;;
    web) run_stage web web_stage ;;
    farm) run_stage farm farm_stage ;;
    *) echo "unknown stage: $stage" >&2; exit 2 ;;
  esac
done

[[ $failed -gt 0 ]] && echo "failed stages: ${failures[*]}" >&2
[[ ${#not_run[@]} -gt 0 ]] && echo "stages not run: ${not_run[*]}" >&2
echo "stages: $passed passed, $failed failed${not_run[*]:+, ${#not_run[@]} not run}"
[[ $failed -eq 0 && ${#not_run[@]} -eq 0 ]]
