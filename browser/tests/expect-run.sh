#!/bin/sh
# Runs a command and checks how it ended, for the page runner's own tests.
#
#   expect-run.sh STATUS PATTERN [--not PATTERN] [--file PATH] -- COMMAND [ARGS...]
#
# Passes when COMMAND exits with STATUS, its output (stdout and stderr
# together) matches the extended regular expression PATTERN, with --not does
# not match that one and, with --file, PATH was written (it is removed before
# the run).  The output is shown either way.
set -u

[ $# -ge 4 ] || { echo "usage: expect-run.sh STATUS PATTERN [--file PATH] -- COMMAND..." >&2; exit 2; }
expected_status=$1
pattern=$2
shift 2
absent_pattern=
if [ "$1" = "--not" ]; then
  absent_pattern=$2
  shift 2
fi
expected_file=
if [ "$1" = "--file" ]; then
  expected_file=$2
  shift 2
  rm -f "$expected_file"
fi
[ "$1" = "--" ] || { echo "expect-run.sh: missing -- before the command" >&2; exit 2; }
shift

output=$("$@" 2>&1)
status=$?
printf '%s\n' "$output"

verdict=0
if [ "$status" -ne "$expected_status" ]; then
  echo "expect-run.sh: exit status $status, expected $expected_status" >&2
  verdict=1
fi
if ! printf '%s\n' "$output" | grep -Eq -- "$pattern"; then
  echo "expect-run.sh: output does not match: $pattern" >&2
  verdict=1
fi
if [ -n "$absent_pattern" ] && printf '%s\n' "$output" | grep -Eq -- "$absent_pattern"; then
  echo "expect-run.sh: output matches what it must not: $absent_pattern" >&2
  verdict=1
fi
if [ -n "$expected_file" ] && [ ! -s "$expected_file" ]; then
  echo "expect-run.sh: $expected_file was not written" >&2
  verdict=1
fi
exit "$verdict"
