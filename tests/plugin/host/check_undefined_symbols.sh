#!/usr/bin/env bash
# Fails when the dynamic linker cannot resolve every symbol of the module.
set -euo pipefail
module="$1"
[ -f "$module" ] || { echo "module not found: $module"; exit 1; }
out=$(ldd -r "$module" 2>&1)
if grep -E 'undefined symbol|not found' <<<"$out"; then
    exit 1
fi
echo "all symbols of $(basename "$module") resolve"
