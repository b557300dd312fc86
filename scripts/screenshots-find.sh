#!/bin/bash
# SPDX-License-Identifier: MIT
# Pictures of the Find window, the Mailboxes window and its New and Rename dialogs, taken by their window tests on
# Qt's offscreen platform, as PNG files in DIR.
# usage: scripts/screenshots-find.sh DIR [BUILD_DIR]   (default build: build/normal)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:?usage: scripts/screenshots-find.sh DIR [BUILD_DIR]}"
build="${2:-$root/build/normal}"
cmake --build "$build" --target ui_tests >/dev/null
mkdir -p "$dir"
TESSEL_SCREENSHOT_DIR="$(cd "$dir" && pwd)" "$build/ui_tests" --gtest_filter='FindWindowTest.*:MailboxesWindowTest.*' >/dev/null
ls "$dir"/*.png
