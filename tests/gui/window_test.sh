#!/usr/bin/env bash
# The real window under Xvfb: it appears with its title, shows the rendered page, creates the
# state folder, and closes at once with status 0 when no task runs.
# Usage: window_test.sh VESPERDB WINDOW_PROBE (re-runs itself inside Xvfb and a session bus).
set -euo pipefail
vesperdb="$1"
probe="$2"

if [ -z "${VESPER_IN_XVFB:-}" ]; then
  export VESPER_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
    dbus-run-session -- bash "$0" "$@"
fi

work="$(mktemp -d /tmp/vesper-guitest-XXXXXX)"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/stderr" ] && sed 's/^/  vesperdb: /' "$work/stderr" >&2
  exit 1
}

export HOME="$work/home"
unset XDG_CONFIG_HOME
mkdir -p "$HOME"
"$vesperdb" 2>"$work/stderr" &
pid=$!

win="$("$probe" wait VesperDB 20)" || fail "no window titled VesperDB appeared"
echo "window $win"

# The page is rendered once the view shows more than the plain background: text brings many
# anti-aliased shades.
colours=0
for _ in $(seq 1 100); do
  colours="$("$probe" shot "$win" "$work/shot.png")"
  [ "$colours" -gt 50 ] && break
  sleep 0.2
done
[ "$colours" -gt 50 ] || fail "the window shows only $colours colours: the page did not render"
if [ -n "${VESPER_GUI_SHOT:-}" ]; then cp "$work/shot.png" "$VESPER_GUI_SHOT"; fi
echo "page rendered ($colours colours)"

state="$HOME/.config/Vesper DB"
[ -d "$state" ] || fail "no configuration folder $state"
[ -f "$state/state.json" ] || fail "no state.json in $state"
[ -d "$state/credentials" ] || fail "no credentials folder in $state"
mode="$(stat -c %a "$state")"
[ "$mode" = 700 ] || fail "configuration folder has mode $mode, want 700"
# The web view keeps no browsing data: nothing but the state folder appears in the home folder.
others="$(find "$HOME" -mindepth 1 -not -path "$HOME/.config" -not -path "$state" \
  -not -path "$state/*")"
[ -z "$others" ] || fail "unexpected files in the home folder: $others"

"$probe" close "$win"
for _ in $(seq 1 50); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then fail "still running 5 seconds after the window was closed"; fi
rc=0
wait "$pid" || rc=$?
pid=""
[ "$rc" -eq 0 ] || fail "exit status $rc after closing"
echo "closed with status 0"
