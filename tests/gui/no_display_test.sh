#!/usr/bin/env bash
# Without a display the program writes one date-prefixed error line and exits with status 1.
set -euo pipefail
vesperdb="$1"
work="$(mktemp -d /tmp/vesper-guitest-XXXXXX)"
trap 'rm -rf "$work"' EXIT
rc=0
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work" "$vesperdb" 2>"$work/stderr" >/dev/null || rc=$?
cat "$work/stderr"
[ "$rc" -eq 1 ] || { echo "FAIL: exit status $rc, want 1" >&2; exit 1; }
grep -Eq '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} .+' "$work/stderr" ||
  { echo "FAIL: no date-prefixed error on standard error" >&2; exit 1; }
[ ! -e "$work/.config" ] || { echo "FAIL: state was created without a window" >&2; exit 1; }
echo "no display: status 1 with a dated error"
