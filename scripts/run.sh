#!/usr/bin/env bash
# Sets up, builds and starts the standalone program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
exec "build/plugin/LumaveraSync_artefacts/Release/Standalone/Lumavera Sync" "$@"
