#!/usr/bin/env bash
# The author's guide and its example files: every XML block of docs/authoring.md is the
# example file it names or a piece of it, the example test checks (also where the decimal
# separator is a comma), test and settings build into a copy (also with a fresh author key
# put in as the guide shows), and the copy starts with the registration page.
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
pack=$build/tools/pack/nimbrel-pack
guide=$src/docs/authoring.md
examples=$src/docs/examples
work=$(mktemp -d)
player_pid=
cleanup() {
  if [ -n "$player_pid" ]; then
    kill "$player_pid" 2>/dev/null || true
    wait "$player_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Blocks: "<!-- file: F -->" is the whole file F; "<!-- from: F -->" a run of its lines
# (indentation aside); "<!-- with-key: F -->" a run of the lines of F with the encrypt-key
# line put in after <path>, written to $work/keyed.xml for the build below.
python3 - "$guide" "$src/docs" "$work/keyed.xml" <<'PY' || fail "the guide's XML blocks"
import sys, pathlib
guide, docs, keyed_out = sys.argv[1], pathlib.Path(sys.argv[2]), sys.argv[3]
lines = pathlib.Path(guide).read_text(encoding="utf-8").split("\n")
key_line = "    <encrypt-key>AUTHOR.PUB.B64</encrypt-key>"

def keyed(text):
    out = []
    for l in text.split("\n"):
        out.append(l)
        if l.strip() == "<path>#</path>":
            out.append(key_line)
    return "\n".join(out)

def is_run(block, text):
    b = [l.strip() for l in block]
    t = [l.strip() for l in text.split("\n")]
    return any(t[i:i + len(b)] == b for i in range(len(t) - len(b) + 1))

errors, whole, count = [], set(), 0
i = 0
while i < len(lines):
    if lines[i].startswith("```xml"):
        start = i
        end = lines.index("```", i + 1)
        block = lines[i + 1:end]
        marker = lines[i - 1].strip() if i else ""
        count += 1
        if not (marker.startswith("<!-- ") and marker.endswith(" -->") and ": " in marker):
            errors.append(f"line {start + 1}: an XML block without a file marker")
        else:
            kind, name = marker[5:-4].split(": ", 1)
            text = (docs / name).read_text(encoding="utf-8")
            if kind == "file":
                whole.add(name)
                if "\n".join(block) + "\n" != text:
                    errors.append(f"line {start + 1}: the block is not {name} as it stands")
            elif kind == "from":
                if not is_run(block, text):
                    errors.append(f"line {start + 1}: the block is not a piece of {name}")
            elif kind == "with-key":
                text = keyed(text)
                if not is_run(block, text):
                    errors.append(f"line {start + 1}: the block is not a piece of {name} with a key")
                pathlib.Path(keyed_out).write_text(text, encoding="utf-8")
            else:
                errors.append(f"line {start + 1}: unknown marker {kind}")
        i = end
    i += 1
for name in ("examples/test.xml", "examples/settings.xml"):
    if name not in whole:
        errors.append(f"the guide does not show {name} in full")
for e in errors:
    print(e, file=sys.stderr)
print(f"{count} XML blocks")
sys.exit(1 if errors else 0)
PY
[ -s "$work/keyed.xml" ] || fail "the guide shows no settings with a key"

out=$("$pack" check "$examples/test.xml") || fail "check refused the example test"
[ "$out" = "OK: 11 questions, 3 sections, 6 messages" ] || fail "check said: $out"

# The example's fractions load where the decimal separator is a comma too (as the guide
# says, "3.14" would not).
mkdir -p "$work/locales"
if localedef -i ru_RU -f UTF-8 "$work/locales/ru_RU.UTF-8" 2>/dev/null; then
  comma() { LOCPATH=$work/locales LC_ALL=ru_RU.UTF-8 "$pack" check "$@"; }
  sed 's/right="314e-2"/right="3.14"/' "$examples/test.xml" >"$work/dot.xml"
  comma "$work/dot.xml" >/dev/null 2>&1 && fail "the comma locale took no effect"
  comma "$examples/test.xml" >/dev/null || fail "check refused the example test under a comma locale"
fi

cd "$work"
"$pack" build --test "$examples/test.xml" --settings "$examples/settings.xml" --out quiz >build.out ||
  fail "build refused the example"
grep -q "1 picture: pictures/figure.png" build.out || fail "build: $(cat build.out)"

"$pack" keygen --out keys >/dev/null
sed "s|AUTHOR.PUB.B64|$(cat keys/author.pub.b64)|" keyed.xml >settings.xml
"$pack" build --test "$examples/test.xml" --settings settings.xml --keys keys --out quiz-keyed \
  >/dev/null || fail "build refused the settings with the author's key"
sed 's|AUTHOR.PUB.B64|not a key|' keyed.xml >bad.xml
"$pack" build --test "$examples/test.xml" --settings bad.xml --out bad 2>err.out &&
  fail "build took a settings key that is no key"
grep -q "encrypt-key is not the Base64 text of a public key" err.out || fail "$(cat err.out)"

# The copy starts and asks the test taker to register (the settings save results).
export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_STATE_HOME=$work/home/state
mkdir -p "$HOME"
./quiz-keyed --no-browser >player.out 2>player.err &
player_pid=$!
for _ in $(seq 100); do
  [ -s player.out ] && break
  sleep 0.1
done
url=$(sed -n 's/^Nimbrel: //p' player.out)
[ -n "$url" ] || fail "the copy printed no address: $(cat player.err)"
python3 - "$url" <<'PY' || fail "the copy's first page"
import sys, urllib.request, http.cookiejar
opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))
page = opener.open(sys.argv[1], timeout=10).read().decode("utf-8")
if 'name="lastname"' not in page or "Регистрация" not in page:
    sys.exit("no registration page")
PY
echo "author_guide: ok"
