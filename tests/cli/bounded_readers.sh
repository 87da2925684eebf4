#!/usr/bin/env bash
# The author tools on inputs that would exhaust time or memory: devices, FIFOs, huge
# (sparse) files, archives with very many or very large members, an element with 100,000
# attributes. Each run has a time and a memory limit and must fail at once with a message.
set -euo pipefail
build=$1
pack="$build/tools/pack/nimbrel-pack"
results="$build/tools/results/nimbrel-results"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0
passes=0

# bounded NAME SECONDS MEMORY_KB CODE STDERR_PATTERN -- COMMAND...
bounded() {
  local name=$1 seconds=$2 memory=$3 code=$4 want_err=$5
  shift 6
  local rc=0 err
  (ulimit -v "$memory"; exec timeout "$seconds" "$@") >/dev/null 2>"$work/err" || rc=$?
  err=$(cat "$work/err")
  if [[ $rc != "$code" || "$err" != $want_err ]]; then
    echo "FAIL $name: exit $rc (want $code; 124 is the time limit)"
    echo "  stderr: ${err:0:400}"
    fails=$((fails + 1))
  else
    passes=$((passes + 1))
  fi
}

mkfifo "$work/fifo"
truncate -s 3G "$work/huge.qlm"
truncate -s 3G "$work/huge.xml"
# Under the size bound but more than the memory limit lets the program take.
truncate -s 600M "$work/large.qlm"

python3 - "$work" <<'PY'
import sys, zipfile
work = sys.argv[1]
doc = ('\ufeff<?xml version="1.0" encoding="utf-8"?>\r\n<test-results>'
       '<user/><test>T</test><summary/></test-results>').encode()
with zipfile.ZipFile(work + "/members.qlm", "w") as z:
    z.writestr("content.xml", doc)
    for i in range(100000):
        z.writestr("p%d.gif" % i, b"")
with zipfile.ZipFile(work + "/many.qlm", "w") as z:
    z.writestr("content.xml", doc)
    for i in range(9000):
        z.writestr("p%d.gif" % i, b"")
# Eight pictures of 250 MiB of zeros: a small file that unpacks to 2 GB.
zero = bytes(250 * 1024 * 1024)
with zipfile.ZipFile(work + "/bomb.qlm", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("content.xml", doc)
    for i in range(8):
        z.writestr("p%d.gif" % i, zero)
attrs = " ".join('a%d="1"' % i for i in range(100000))
with zipfile.ZipFile(work + "/attributes.qlm", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("content.xml", ('\ufeff<?xml version="1.0" encoding="utf-8"?>\r\n'
                               '<test-results %s><user/><test>T</test></test-results>' % attrs).encode())
with open(work + "/attributes.xml", "w") as f:
    f.write('<?xml version="1.0"?>\n<!DOCTYPE test SYSTEM "XTF_v1p2.dtd">\n<test %s/>\n' % attrs)
PY

mem=1000000  # KiB: well below what reading any of these inputs whole would take

bounded "check /dev/zero" 10 $mem 1 "nimbrel-pack check: cannot read /dev/zero: is not a regular file*" \
  -- "$pack" check /dev/zero
bounded "check FIFO" 10 $mem 1 "nimbrel-pack check: cannot read $work/fifo: is not a regular file*" \
  -- "$pack" check "$work/fifo"
bounded "check 3 GB" 10 $mem 1 "nimbrel-pack check: cannot read $work/huge.xml: is larger than 256 MiB" \
  -- "$pack" check "$work/huge.xml"
bounded "check 100,000 attributes" 10 $mem 1 "*more than 1000 attributes*" \
  -- "$pack" check "$work/attributes.xml"
bounded "build with a FIFO as test" 10 $mem 1 "*cannot read the test $work/fifo: is not a regular file*" \
  -- "$pack" build --test "$work/fifo" --settings "$work/fifo" --out "$work/copy"

bounded "show /dev/zero" 10 $mem 1 "nimbrel-results: /dev/zero: is not a regular file*" \
  -- "$results" show /dev/zero
bounded "show FIFO" 10 $mem 1 "nimbrel-results: $work/fifo: is not a regular file*" \
  -- "$results" show "$work/fifo"
bounded "table FIFO" 10 $mem 1 "nimbrel-results: $work/fifo: is not a regular file*" \
  -- "$results" table "$work/fifo"
bounded "show --key FIFO" 10 $mem 1 "nimbrel-results: $work/fifo: the key file cannot be read*" \
  -- "$results" show "$work/many.qlm" --key "$work/fifo"
bounded "show 3 GB" 10 $mem 1 "nimbrel-results: $work/huge.qlm: is larger than 1024 MiB*" \
  -- "$results" show "$work/huge.qlm"
bounded "table 3 GB" 10 $mem 1 "nimbrel-results: $work/huge.qlm: is larger than 1024 MiB*" \
  -- "$results" table "$work/huge.qlm"
bounded "show beyond the memory limit" 10 400000 1 "nimbrel-results: out of memory*" \
  -- "$results" show "$work/large.qlm"
bounded "show 100,000 members" 10 $mem 1 "*more than 10000 members*" \
  -- "$results" show "$work/members.qlm"
bounded "report 100,000 members" 10 $mem 1 "*more than 10000 members*" \
  -- "$results" report "$work/members.qlm" --out "$work/r.html"
bounded "table 9,000 members" 10 $mem 1 "*not a results document*" \
  -- "$results" table "$work/many.qlm"
bounded "show 9,000 members" 10 $mem 1 "*not a results document*" \
  -- "$results" show "$work/many.qlm"
bounded "show eight 250 MiB members" 10 $mem 1 "*unpacks to more than 1024 MiB*" \
  -- "$results" show "$work/bomb.qlm"
bounded "show 100,000 attributes" 10 $mem 1 "*more than 1000 attributes*" \
  -- "$results" show "$work/attributes.qlm"
bounded "table 100,000 attributes" 10 $mem 1 "*more than 1000 attributes*" \
  -- "$results" table "$work/attributes.qlm"

echo "$passes passed, $fails failed"
[[ $fails == 0 ]]
