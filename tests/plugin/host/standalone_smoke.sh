#!/usr/bin/env bash
# Starts the standalone program on a private X display, checks that it opens
# its window and keeps running, optionally saves a picture of that window as a
# PNG (an artefact to look at, not a golden image), then asks it to quit.
#   standalone_smoke.sh <program> [output.png]
set -euo pipefail
program="$1"
output="${2:-}"
[ -x "$program" ] || { echo "program not found: $program"; exit 1; }
[ -z "$output" ] || mkdir -p "$(dirname "$output")"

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

find_window() {
    DISPLAY="$display" xwininfo -root -tree 2>/dev/null \
        | awk '/"Lumavera Sync"/ { print $1; exit }' || true
}

id=""
for _ in $(seq 100); do
    id=$(find_window)
    [ -n "$id" ] && break
    kill -0 "$app" 2>/dev/null || { echo "the program ended at start"; cat "$work/app.log"; exit 1; }
    sleep 0.1
done
[ -n "$id" ] || { echo "no window \"Lumavera Sync\" appeared"; cat "$work/app.log"; exit 1; }

# A few display frames to draw its controls, and proof that it keeps running.
sleep 3
kill -0 "$app" 2>/dev/null || { echo "the program ended while running"; cat "$work/app.log"; exit 1; }

# The window first found may have been replaced since (the wrapper can make
# its window again while it starts): take the one there now.
id=$(find_window)
[ -n "$id" ] || { echo "the window \"Lumavera Sync\" went away"; cat "$work/app.log"; exit 1; }

if [ -n "$output" ]; then
    DISPLAY="$display" xwd -silent -id "$id" > "$work/window.xwd"
    convert "xwd:$work/window.xwd" "png:$output"
    echo "saved $output ($(identify -format '%wx%h' "$output"))"
fi

kill -TERM "$app"
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then echo "the program did not quit"; exit 1; fi
app=""
echo "the standalone program opened its window and quit when asked"
