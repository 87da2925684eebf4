#!/usr/bin/env bash
# The player without a test: it says so on standard error and shows the box; once the box
# is answered it ends with status 1 instead of running on behind an empty page.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cd "$work"
HOME=$work "$build/tools/player/nimbrel" --no-browser >out 2>err &
pid=$!
for _ in $(seq 100); do
  grep -q "не содержит теста" err && break
  sleep 0.1
done
grep -q "^Nimbrel: Этот экземпляр плеера не содержит теста" err || fail "stderr: $(cat err)"
kill -0 "$pid" || fail "the player ended before the box was answered"
# The box, as the page's script answers it: the first dialog of the run.
python3 - "$(sed -n 's/^Nimbrel: //p' out)" <<'PY' || fail "answering the box"
import http.cookiejar, sys, urllib.request
o = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))
o.open(sys.argv[1], timeout=10).read()
o.open(sys.argv[1].split("/?")[0] + "/host/answer", data=b"id=1&answer=ok", timeout=10).read()
PY
status=0
wait "$pid" || status=$?
pid=
[ "$status" = 1 ] || fail "exit status $status, not 1"
