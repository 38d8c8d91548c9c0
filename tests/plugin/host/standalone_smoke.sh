#!/usr/bin/env bash
# Starts the standalone program on a private X display, checks that it opens
# its window and keeps running, then asks it to quit.
set -euo pipefail
program="$1"
[ -x "$program" ] || { echo "program not found: $program"; exit 1; }

work=$(mktemp -d)
cleanup() {
    [ -n "${app:-}" ] && kill -9 "$app" 2>/dev/null || true
    [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A free display number, taken by Xvfb itself.
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(head -n1 "$work/display")"
[ "$display" != ":" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }

# Its settings go to a home of its own; no sound server or device is needed.
mkdir -p "$work/home"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" DISPLAY="$display" \
    "$program" > "$work/app.log" 2>&1 &
app=$!

window=""
for _ in $(seq 100); do
    window=$(DISPLAY="$display" xwininfo -root -tree 2>/dev/null | grep -F '"Lumavera Sync"' || true)
    [ -n "$window" ] && break
    kill -0 "$app" 2>/dev/null || { echo "the program ended at start"; cat "$work/app.log"; exit 1; }
    sleep 0.1
done
[ -n "$window" ] || { echo "no window \"Lumavera Sync\" appeared"; cat "$work/app.log"; exit 1; }

sleep 2
kill -0 "$app" 2>/dev/null || { echo "the program ended while running"; cat "$work/app.log"; exit 1; }

kill -TERM "$app"
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then echo "the program did not quit"; exit 1; fi
app=""
echo "the standalone program opened its window and quit when asked"
