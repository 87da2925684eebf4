#!/usr/bin/env bash
# Black-box test of `nimbrel-pack check`: exit codes, the success line, the player's
# messages on standard error, and no temporary DTD copy left behind.
set -euo pipefail
build=$1
pack="$build/tools/pack/nimbrel-pack"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
fails=0
passes=0

# expect NAME CODE STDOUT STDERR -- ARGS...
expect() {
  local name=$1 code=$2 want_out=$3 want_err=$4
  shift 5
  local out err rc=0
  out=$("$pack" "$@" 2>"$work/err") || rc=$?
  err=$(cat "$work/err")
  if [[ $rc != "$code" || "$out" != $want_out || "$err" != $want_err ]]; then
    echo "FAIL $name: exit $rc (want $code)"
    echo "  stdout: $out"
    echo "  stderr: $err"
    fails=$((fails + 1))
  else
    passes=$((passes + 1))
  fi
}

head='<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE test SYSTEM "XTF_v1p2.dtd">'

cat >"$work/full.xml" <<XML
$head
<test><name>T</name>
<questions><single id="q1"><answer rating="1">a</answer></single><check/><text/></questions>
<selector><section><allout idref="q1 2"/></section><section/></selector>
<messages><sectmsg>s</sectmsg></messages></test>
XML
expect "full test" 0 "OK: 3 questions, 2 sections, 1 messages" \
  "nimbrel-pack: warning: $work/full.xml: question 2 is a choice question without answers: nobody can answer it, so a run that reaches it ends only by time or by closing" \
  -- check "$work/full.xml"

cat >"$work/nosel.xml" <<XML
$head
<test><questions><box/></questions></test>
XML
expect "no selector" 0 "OK: 1 questions, 0 sections, 0 messages" "" -- check "$work/nosel.xml"

printf '%s\n' '<?xml version="1.0" encoding="windows-1251"?>' \
  '<!DOCTYPE test SYSTEM "xtf_v1p1.dtd">' \
  "<test><name>$(printf '\xd2\xe5\xf1\xf2')</name><questions><number><answer rating=\"1\" right=\"1..2\"/></number></questions></test>" \
  >"$work/cp1251.xml"
expect "windows-1251, version 1.1" 0 "OK: 1 questions, 0 sections, 0 messages" "" -- check "$work/cp1251.xml"

cat >"$work/invalid.xml" <<XML
$head
<test><questions><single style="x"/></questions></test>
XML
expect "DTD violation" 1 "" "Attribute 'style' was not expected." -- check "$work/invalid.xml"

cat >"$work/dup.xml" <<XML
$head
<test><questions><single id="q"/><single id="q"/></questions></test>
XML
expect "model failure" 1 "" "Идентификаторы вопросов должны быть уникальны" -- check "$work/dup.xml"

cat >"$work/ref.xml" <<XML
$head
<test><questions><single/></questions><selector><section><allout idref="zz"/></section></selector></test>
XML
expect "message with markup" 1 "" "Вопрос с id=zz не найден"$'\r'$'\n''<allout idref="zz" random="y"/>' \
  -- check "$work/ref.xml"

printf '<test>' >"$work/broken.xml"
expect "syntax error" 1 "" "Line 1: *" -- check "$work/broken.xml"

expect "missing file" 1 "" "nimbrel-pack check: cannot read *" -- check "$work/none.xml"
expect "a folder" 1 "" "nimbrel-pack check: cannot read $work: is a folder" -- check "$work"
expect "a pipe" 1 "" "nimbrel-pack check: cannot read /dev/fd/*: is not a regular file*" -- check <(cat "$work/nosel.xml")
expect "no file" 2 "" "*usage: nimbrel-pack check FILE" -- check
expect "two files" 2 "" "*usage: nimbrel-pack check FILE" -- check a b
expect "no command" 2 "" "*usage: nimbrel-pack COMMAND*" --
expect "unknown command" 2 "" "nimbrel-pack: unknown command 'frob'*" -- frob
expect "help" 0 "usage: nimbrel-pack COMMAND*check FILE*" "" -- --help

if [[ -n "$(ls -A "$TMPDIR")" ]]; then
  echo "FAIL temporary files left: $(ls -A "$TMPDIR")"
  fails=$((fails + 1))
else
  passes=$((passes + 1))
fi

echo "$passes passed, $fails failed"
[[ $fails == 0 ]]
