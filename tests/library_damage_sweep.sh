#!/usr/bin/env bash
# Damages every 4-byte field that the system loader reads in a copy of the model library and of
# each routine library, in turn (ctest damages one field of each kind), and runs qvhost with each
# command that loads the copy; fails where a run ends in a signal, a loader assertion, an exit
# status other than 0, 1 or 2, or a failure without a `qvhost:` line, and prints for each library
# the fields damaged, the runs and how they ended. Minutes with a Release build.
#   tests/library_damage_sweep.sh [BUILD_DIRECTORY]   (default: build)
set -euo pipefail
build=${1:-build}
QV_DAMAGE_SWEEP=all exec "$build/bin/library_files_test" --gtest_brief=1
