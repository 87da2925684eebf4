#!/usr/bin/env bash
# Each program answers --help with its usage and --version with its name and the project's
# version on standard output and exit code 0, and a wrong argument with a message on
# standard error and a non-zero exit code.
set -uo pipefail
build=$1
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
fails=0
for prog in tools/player/nimbrel tools/pack/nimbrel-pack tools/results/nimbrel-results; do
  for flag in --help -h; do
    out=$("$build/$prog" "$flag" 2>/dev/null)
    rc=$?
    if [[ $rc != 0 || "$out" != *usage* ]]; then
      echo "FAIL $prog $flag: exit $rc, stdout: $out"
      fails=$((fails + 1))
    fi
  done
  out=$("$build/$prog" --version)
  if [[ $? != 0 || "$out" != "$(basename "$prog") $version" ]]; then
    echo "FAIL $prog --version: $out (version $version)"
    fails=$((fails + 1))
  fi
  err=$("$build/$prog" --no-such-option 2>&1 >/dev/null)
  rc=$?
  if [[ $rc == 0 || "$err" != *usage* ]]; then
    echo "FAIL $prog --no-such-option: exit $rc, stderr: $err"
    fails=$((fails + 1))
  fi
done
# Every command answers its own --help the same way.
for cmd in "tools/pack/nimbrel-pack attach" "tools/pack/nimbrel-pack build" \
  "tools/pack/nimbrel-pack check" "tools/pack/nimbrel-pack keygen" "tools/pack/nimbrel-pack new" \
  "tools/results/nimbrel-results show" "tools/results/nimbrel-results report" \
  "tools/results/nimbrel-results table" "tools/results/nimbrel-results analysis"; do
  read -r prog sub <<<"$cmd"
  for flag in --help -h; do
    out=$("$build/$prog" "$sub" "$flag" 2>/dev/null)
    rc=$?
    if [[ $rc != 0 || "$out" != *usage*"$sub"* ]]; then
      echo "FAIL $prog $sub $flag: exit $rc, stdout: $out"
      fails=$((fails + 1))
    fi
  done
done
exit $((fails > 0))
