#!/usr/bin/env bash
# Renders every page in headless chromium for a look at it:
#   tests/presentation/render_pages.sh BUILD_DIR OUT_DIR [WINDOW_HEIGHT]
# Writes OUT_DIR/NAME.html with its pictures and OUT_DIR/NAME.png for each page:
# the pages of made-up run states, then the pages of the demo test played
# through the shell in each run mode (demo_MODE_NN).
set -euo pipefail
build=${1:?build folder}
out=${2:?output folder}
height=${3:-700}
mkdir -p "$out"
out=$(cd "$out" && pwd)

NIMBREL_RENDER_DIR="$out" "$build/tests/presentation_tests" \
  --gtest_also_run_disabled_tests --gtest_filter='RenderPages.*' >/dev/null
NIMBREL_RENDER_DIR="$out" "$build/tests/app_tests" \
  --gtest_also_run_disabled_tests --gtest_filter='DemoTest.DISABLED_RenderPages' >/dev/null

sandbox=()
[ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)
for page in "$out"/*.html; do
  profile=$(mktemp -d)
  chromium --headless --disable-gpu "${sandbox[@]}" --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$profile" --screenshot="${page%.html}.png" --window-size=1000,"$height" \
    "file://$page" >/dev/null 2>&1 || echo "chromium failed on $page" >&2
  rm -rf "$profile"
  echo "${page%.html}.png"
done
