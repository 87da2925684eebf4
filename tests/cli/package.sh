#!/usr/bin/env bash
# The Debian package, black-box: cpack over the build writes nimbrel_VERSION_ARCH.deb with
# computed dependencies; unpacked into a temporary root, its programs answer --version and
# its manual pages open, and from there an author makes keys, checks and builds the guide's
# example, starts a new test, builds it, a test taker plays the copy (scripted over HTTP)
# and the author reads the encrypted results.
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
work=$(mktemp -d)
player_pid=
cleanup() {
  [ -n "$player_pid" ] && kill -KILL "$player_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$work/out/nimbrel_${version}_${arch}.deb
[ -f "$deb" ] || fail "no $deb; cpack wrote: $(ls "$work/out")"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libxml2 libxslt1.1 libzip4 libgif7 libfreetype6 libssl3 libstdc++6; do
  [[ "$depends" == *"$lib "* ]] || fail "Depends lacks $lib: $depends"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
bin=$root/usr/bin
for f in usr/bin/nimbrel-pack usr/bin/nimbrel-results usr/lib/nimbrel/nimbrel \
  usr/share/doc/nimbrel/authoring.md usr/share/doc/nimbrel/examples/test.xml; do
  [ -f "$root/$f" ] || fail "the package lacks /$f"
done
for prog in "$bin/nimbrel-pack" "$bin/nimbrel-results" "$root/usr/lib/nimbrel/nimbrel"; do
  name=$(basename "$prog")
  [ "$("$prog" --version)" = "$name $version" ] || fail "$name --version: $("$prog" --version)"
  "$prog" --help >"$work/help.out"
  grep -q usage "$work/help.out" || fail "$name --help"
  man -l "$root/usr/share/man/man1/$name.1.gz" >"$work/man.out" 2>&1
  grep -q "^NAME" "$work/man.out" || fail "man -l $name.1.gz: $(cat "$work/man.out")"
  MANPATH=$root/usr/share/man MANWIDTH=80 man "$name" >"$work/man.out" 2>&1
  grep -q "^SYNOPSIS" "$work/man.out" || fail "man $name with MANPATH: $(cat "$work/man.out")"
done

# The author's side, with nothing but the unpacked tree on the PATH.
cd "$work"
export PATH=$bin:/usr/bin:/bin HOME=$work/home
mkdir -p "$HOME"
examples=$root/usr/share/doc/nimbrel/examples
nimbrel-pack keygen --out keys >/dev/null
nimbrel-pack check "$examples/test.xml" >check.out
grep -q "^OK: 11 questions" check.out || fail "check: $(cat check.out)"
nimbrel-pack build --test "$examples/test.xml" --settings "$examples/settings.xml" --keys keys \
  --out example/quiz >build.out
grep -q "the player $root/usr/lib/nimbrel/nimbrel " build.out ||
  fail "build did not copy the installed player: $(cat build.out)"

# A new test as it is: its empty results key is filled in from the keys folder.
nimbrel-pack new mine >new.out
nimbrel-pack build --test mine/test.xml --settings mine/settings.xml --keys mine/keys \
  --out mine/quiz >build.out
grep -q "results key from mine/keys/author.pub.b64" build.out || fail "build: $(cat build.out)"

# The test taker's side: the copy saves next to itself.
./mine/quiz --no-browser >player.out 2>player.err &
player_pid=$!
for _ in $(seq 100); do
  grep -q '^Nimbrel: ' player.out && break
  sleep 0.1
done
url=$(sed -n 's/^Nimbrel: //p' player.out)
[ -n "$url" ] || fail "the copy printed no address: $(cat player.err)"
python3 "$src/tests/support/play.py" "$url" Smith Ann >stop.txt || fail "play: $(cat player.err)"
grep -q "Тест завершен" stop.txt || fail "no stop page: $(cat stop.txt)"
kill -TERM "$player_pid"
wait "$player_pid" || fail "the player ended with status $?: $(cat player.err)"
player_pid=
results=(mine/*.qlm)
[ -f "${results[0]}" ] || fail "no results next to the copy: $(ls mine)"

# (Outputs go to files first: grep -q would end a pipe early, and pipefail would blame that.)
nimbrel-results show "${results[0]}" >show.out 2>&1 && fail "encrypted results opened without the key"
grep -q "encrypted" show.out || fail "results not encrypted: $(cat show.out)"
nimbrel-results show "${results[0]}" --key mine/keys/author.pem >show.out
grep -q "^Test taker:  Smith Ann$" show.out || fail "show: $(cat show.out)"
grep -q "^Test:        My first test$" show.out || fail "show: $(cat show.out)"
nimbrel-results show "${results[0]}" --key mine/keys/author.pem --xml >show.xml 2>/dev/null
grep -q "<last-name>Smith</last-name>" show.xml || fail "show --xml: $(cat show.xml)"
nimbrel-results table --key mine/keys/author.pem mine >table.csv
grep -q ',Smith,Ann,' table.csv || fail "table: $(cat table.csv)"
echo "ok: $(basename "$deb")"
