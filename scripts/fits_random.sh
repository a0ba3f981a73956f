#!/usr/bin/env bash
# Runs the random FITS file test of the table library
# (tablelib/fits/fits_random_test.cpp), then its random change session test
# (fits_session_random_test.cpp), each with random seeds for the given
# number of seconds (default 600), in the sanitizer build (build-asan/,
# built if needed).
#
#   scripts/fits_random.sh [seconds]
#
# Each file is generated, read whole, copied into every storage type and
# back and changed in place, and judged by CFITSIO, fitsverify and astropy.
# A failing seed's file is shrunk and written to the temporary folder; the
# message says where: keep it in tablelib/fits/fits_random_kept/, whose
# files the test command replays.  Each session case is changed in two
# sessions of random calls held against a model and judged by astropy and
# fitsverify; a failing seed is shrunk and the message gives the case:
# keep it in tablelib/fits/fits_session_kept/.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
build=${FITS_RANDOM_BUILD_DIR:-build-asan}

if [ ! -f "$build/build.ninja" ]; then
  cmake --preset asan || exit 1
fi
cmake --build "$build" --target tbfits_test || exit 1
export QUOREL_FITS_RANDOM_SECONDS=$seconds
export QUOREL_FITS_SESSION_SECONDS=$seconds
export QUOREL_TIME_SCALE=${QUOREL_TIME_SCALE:-0.02}
exec "$build/tablelib/fits/tbfits_test" \
  --gtest_filter='FitsRandom.LongerRunOfRandomSeeds:FitsSession.LongerRunOfRandomSeeds'
