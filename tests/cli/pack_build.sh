#!/usr/bin/env bash
# nimbrel-pack keygen, build and attach, black-box: a copy made from a small test with a
# picture carries the player unchanged followed by a bundle whose package lists the test,
# the settings and the picture; attach of the same bytes gives the same copy.
set -euo pipefail
build=$1
pack=$build/tools/pack/nimbrel-pack
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }
# u64/u32 little-endian at OFFSET of FILE
num() { od -An -tu"$3" -j "$2" -N "$3" "$1" | tr -d ' '; }

"$pack" keygen --out keys >keygen.out
for f in player.key player.pub author.pem author.pub.b64; do
  [ -s "keys/$f" ] || fail "keygen did not write $f"
done
[ "$(stat -c %s keys/player.key)" = 596 ] || fail "player.key is not 596 bytes"
[ "$(stat -c %a keys/author.pem)" = 600 ] || fail "author.pem is not mode 0600"
[ "$(wc -l <keys/author.pub.b64)" = 1 ] || fail "author.pub.b64 is not one line"
"$pack" keygen --out keys >/dev/null 2>&1 && fail "keygen replaced existing keys"

mkdir pics
printf 'GIF89a\001\000\001\000fake picture' >pics/pic.gif
cat >test.xml <<'XML'
<?xml version="1.0"?>
<!DOCTYPE test SYSTEM "XTF_v1p2.dtd">
<test><name>Demo</name><questions><single id="q1">Pick <img src="pic.gif"/><answer rating="1">Yes</answer><answer rating="0">No</answer></single></questions></test>
XML
printf '<tp-settings><save-results><encrypt-key>%s</encrypt-key></save-results></tp-settings>' \
  "$(cat keys/author.pub.b64)" >settings.xml
cp /bin/true player

"$pack" build --test test.xml --settings settings.xml --pictures pics --keys keys \
  --player player --out copy >build.out
grep -q "Wrote copy" build.out || fail "build did not say what it wrote"
# The copy's seal key beside the author's keys, named by its id, readable by the author only.
seal=$(ls keys/seals)
[[ $seal =~ ^[0-9a-f]{16}\.key$ ]] || fail "no seal key in keys/seals: $seal"
[ "$(stat -c %a "keys/seals/$seal")" = 600 ] || fail "the seal key is not mode 0600"
[ "$(stat -c %a keys/seals)" = 700 ] || fail "the seals folder is not mode 0700"
grep -q "seal key keys/seals/$seal" build.out || fail "build did not name the seal key"
[ "$(stat -c %a copy)" = 755 ] || fail "the copy is not mode 0755"
./copy || fail "the copy does not run"

size=$(stat -c %s copy)
[ "$(tail -c 64 copy | head -c 8)" = NMBRBNDL ] || fail "no bundle at the end of the copy"
length=$(num copy $((size - 40)) 8)
start=$((size - length))
[ "$start" = "$(stat -c %s player)" ] || fail "the bundle does not follow the player"
cmp -s -n "$start" copy player || fail "the player bytes changed"
# Entries: DVCF first, then DVCK (directory order).
dir=$((start + $(num copy $((size - 48)) 8)))
[ "$(dd if=copy bs=1 skip=$((dir + 4)) count=4 status=none)" = DVCF ] || fail "DVCF missing"
pkg_size=$(num copy $((dir + 16)) 8)
key_off=$(num copy $((dir + 24 + 4 + 4)) 8)
key_size=$(num copy $((dir + 24 + 4 + 4 + 8)) 8)
dd if=copy of=package.zip bs=1 skip="$start" count="$pkg_size" status=none
dd if=copy of=player.dvck bs=1 skip=$((start + key_off)) count="$key_size" status=none
cmp -s player.dvck keys/player.key || fail "DVCK is not the given player key"
[ "$(unzip -Z1 package.zip | tr '\n' ' ')" = "scontent.xml settings.xml nimbrel-seal-key.xml pic.gif " ] ||
  fail "package members: $(unzip -Z1 package.zip | tr '\n' ' ')"
unzip -p package.zip pic.gif | cmp -s - pics/pic.gif || fail "the picture changed"
unzip -p package.zip scontent.xml | grep -q EncryptedData || fail "the test is not encrypted"

"$pack" attach --package package.zip --key player.dvck --player player --out copy2 >/dev/null
cmp -s copy copy2 || fail "attach of the same bytes gave another copy"

# Refusals leave the inputs alone.
cp test.xml test.keep
"$pack" build --test test.xml --settings settings.xml --keys keys --player player \
  --out test.xml 2>err.out && fail "build wrote over its input"
cmp -s test.xml test.keep || fail "the test was changed"
grep -q "names the input" err.out || fail "no message for --out naming an input"
sed 's/pic.gif/none.gif/' test.xml >missing.xml
"$pack" build --test missing.xml --settings settings.xml --player player --out bad 2>err.out &&
  fail "build accepted a missing picture"
grep -q '"none.gif"' err.out || fail "the missing picture is not named"
echo '<settings/>' >wrong.xml
"$pack" build --test test.xml --settings wrong.xml --player player --out bad 2>err.out &&
  fail "build accepted wrong settings"
grep -q "XML файл не является файлом настроек" err.out || fail "not the player's settings message"
printf '<test><name>x</name></test>' >nodtd.xml
"$pack" build --test nodtd.xml --settings settings.xml --player player --out bad 2>err.out &&
  fail "build accepted a test without a DTD"
grep -q "refuse the test nodtd.xml: Document does not contain or reference a DTD" err.out ||
  fail "not the player's test message: $(cat err.out)"
[ ! -e bad ] || fail "a refused build left a copy"
echo "pack_build: ok"
