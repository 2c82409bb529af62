#!/usr/bin/env bash
# Builds everything and runs every test: formatting, the native build, the
# Windows module under Wine, AddressSanitizer + UndefinedBehaviorSanitizer
# (with the fuzz targets over their corpora), ThreadSanitizer, the
# benchmark's quick mode, and the playground in WebAssembly in a headless
# browser.
#   tools/test-all.sh [native|windows|asan|tsan|web|format ...]   only those stages
set -uo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh || exit 1

stages=("$@")
[[ ${#stages[@]} -eq 0 ]] && stages=(format native windows asan tsan web)
jobs=$(nproc)
passed=0
failed=0
failures=()

run_stage() {
  local name=$1; shift
  local start=$SECONDS
  echo "=== $name" >&2
  if "$@"; then
    passed=$((passed + 1))
    echo "=== $name passed in $((SECONDS - start)) s" >&2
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

for stage in "${stages[@]}"; do
  case "$stage" in
    format) run_stage format format_check ;;
    native | windows | asan | tsan) run_stage "$stage" preset_stage "$stage" ;;
    web) run_stage web web_stage ;;
    *) echo "unknown stage: $stage" >&2; exit 2 ;;
  esac
done

[[ $failed -gt 0 ]] && echo "failed stages: ${failures[*]}" >&2
echo "stages: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
