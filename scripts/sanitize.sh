#!/usr/bin/env bash
# Every test under AddressSanitizer with UndefinedBehaviorSanitizer, leaks included
# (build-asan), then the concurrency tests under ThreadSanitizer (build-tsan): runs, cancels,
# overlapping runs, closing with a run left behind, concurrent Write, and the command line's
# parallel jobs and interrupts.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/build.sh build-asan -DEDI_WERROR=ON -DEDI_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure --timeout 900

# Only what the concurrency tests need is built. Qt from Debian is not instrumented: its own
# accesses are ignored, while races in our code are still caught.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEDI_WERROR=ON -DEDI_SANITIZE=thread
cmake --build build-tsan --target core_tests write_stress_test runs_test runs_without_window_test runs_stress_test program_test cli_tests x12-deidentify
TSAN_OPTIONS="ignore_noninstrumented_modules=1 halt_on_error=1" \
  ctest --test-dir build-tsan --output-on-failure --timeout 900 -R 'Concurrent|^WriteStress\.|^runs_test$|^runs_without_window_test$|^runs_stress_test$|^program_test$|^CliTest\.'
