#!/usr/bin/env bash
# Runs the example host against the local verification-service double.
set -euo pipefail
build="${1:-build}"
exec "$build/tavrex-demo" "${@:2}"
