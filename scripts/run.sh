#!/bin/bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds, and starts Tessel: the windowed program when there is a display,
# tessel-cli otherwise. Arguments are handed to the program
# (tessel: [MAILDIR] [SETTINGS-FILE]; tessel-cli: [OPTIONS] COMMAND [ARGS], default "settings get RealName").
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TESSEL_BUILD_ROOT:-$root/build}/run"
# Only what building and running need; the test servers come with the test command.
bash "$root/scripts/install-deps.sh" "$root/.ci/packages.txt" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSEL_BUILD_TESTS=OFF >&2
cmake --build "$build" -j "$(nproc)" >&2

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$build/src/ui/tessel" ]; then
  exec "$build/src/ui/tessel" "$@"
fi
if [ $# -eq 0 ]; then
  set -- settings get RealName
fi
exec "$build/cli/tessel-cli" "$@"
