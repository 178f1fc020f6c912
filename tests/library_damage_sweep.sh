#!/usr/bin/env bash
# Damages copies of each routine library, of the model library and of its dependency
# libKelmoda380_1.so where the system loader reads them (every 4-byte field, every bit and byte, and
# random bytes; ctest damages one field of each kind), checks each copy as qvhost does and runs
# qvhost with the commands that load each copy the check passes; fails where a run ends in a
# signal, a loader assertion, an exit status other than 0, 1 or 2, or a failure without a
# `qvhost:` line (except for damage no check can tell, counted apart), and prints for each library
# the copies, the refusals, the runs and how they ended. About two hours with a Release build on
# eight cores.
# The copies' directory (qv_damage_PID in the temporary directory) goes however the sweep ends,
# stopped part-way by a signal included.
#   tests/library_damage_sweep.sh [BUILD_DIRECTORY]   (default: build)
set -euo pipefail
build=${1:-build}
QV_DAMAGE_SWEEP=all exec "$build/bin/library_files_test" --gtest_brief=1 --gtest_filter='*Damaged*'
