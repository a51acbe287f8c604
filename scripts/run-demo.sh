#!/usr/bin/env bash
# Runs the example host end to end. The demo starts the local verification-service double itself
# (through the testkit launcher) unless it is given --service URL, and exits non-zero when the
# session fails. It leaves a picture of every screen it showed in <build>/demo-screens/ and the
# result JSON in <build>/demo-result.json.
set -euo pipefail
build="${1:-build}"
exec "$build/tavrex-demo" --flow full --language vi --screens "$build/demo-screens" "${@:2}"
