#!/bin/sh
# SPDX-License-Identifier: MIT
# Writes one PNG per settings page and tool window into DIR, drawn on Qt's offscreen platform.
# Usage: scripts/screenshots-tools.sh DIR [BUILD]   (BUILD defaults to build/normal, with ui_tests built)
set -eu
dir=${1:?usage: $0 DIR [BUILD]}
build=${2:-build/normal}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
TESSEL_SCREENSHOT_DIR=$dir QT_QPA_PLATFORM=offscreen "$build/ui_tests" --gtest_filter='Screenshots.*'
ls "$dir"
