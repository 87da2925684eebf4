#!/usr/bin/env bash
# A player copy made by nimbrel-pack build opens in a second implementation of the package
# conventions (tests/support/independent_pack.py, plain Python): the protected key, the
# bundle, the ZIP entries and both envelopes byte for byte, and the documents and pictures
# come back unchanged.
set -euo pipefail
build=$1
src=$2
pack=$build/tools/pack/nimbrel-pack
command -v python3 >/dev/null || { echo "pack_independent: python3 is not installed, skipped"; exit 0; }
pass=$(sed -n 's/^NIMBREL_PASS_PHRASE:STRING=//p' "$build/CMakeCache.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

"$pack" keygen --out keys >/dev/null
mkdir -p pics/img
printf 'GIF89a\001\000\001\000tiny' >pics/tiny.gif
head -c 3000 /dev/zero | tr '\0' 'P' >pics/img/large.png
cat >test.xml <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE test SYSTEM "XTF_v1p2.dtd">
<test><name>Проверка</name><questions><single id="q1">Pick <img src="tiny.gif"/> or <img src="img/large.png"/><answer rating="1">Да</answer><answer rating="0">Нет</answer></single></questions></test>
XML
printf '<tp-settings><save-results><encrypt-key>%s</encrypt-key></save-results><test-time>5</test-time></tp-settings>\n' \
  "$(cat keys/author.pub.b64)" >settings.xml
cp /bin/true player

"$pack" build --test test.xml --settings settings.xml --pictures pics --keys keys \
  --player player --out copy >/dev/null
mkdir opened
python3 "$src/tests/support/independent_pack.py" open-copy copy "$pass" opened ||
  fail "the copy does not open in the second implementation"
cmp -s opened/scontent.xml test.xml || fail "the test changed"
cmp -s opened/settings.xml settings.xml || fail "the settings changed"
cmp -s opened/tiny.gif pics/tiny.gif || fail "the stored picture changed"
cmp -s opened/img/large.png pics/img/large.png || fail "the deflated picture changed"
echo "pack_independent: ok"
