#!/usr/bin/env bash
# Runs every host suite scripts/test-*.sh after the unit tests. Each suite
# prints its own summary and exits non-zero on failure; a suite whose host
# (Octave, Wine, ...) is absent says it skipped, which fails under CI=true.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
for suite in scripts/test-*.sh; do
  [ -e "$suite" ] || continue
  echo "=== $(basename "$suite")"
  if ! bash "$suite"; then
    echo "=== $(basename "$suite") FAILED"
    status=1
  fi
done
exit $status
