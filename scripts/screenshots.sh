#!/bin/bash
# SPDX-License-Identifier: MIT
# Writes one PNG per window of the program into DIR. First the window tests draw, on Qt's offscreen platform, the
# windows a run on the test mail directory does not show by itself (each settings page, the progress and trace
# windows, the New and Rename Mailbox dialogs, a printed page); then tessel runs under a private X server on a
# copy of the test mail directory and each of its windows is opened with the keys a user would press.
# Usage: scripts/screenshots.sh DIR   (TESSEL_BIN names the program, default build/normal/src/ui/tessel;
#                                      the window tests are the ui_tests beside it, in the build directory)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:?usage: screenshots.sh DIR}"
bin="${TESSEL_BIN:-$root/build/normal/src/ui/tessel}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
build="$(cd "$(dirname "$bin")/../.." && pwd)"
[ -x "$build/ui_tests" ] || cmake --build "$build" --target ui_tests >/dev/null

# The windows the tests draw; the program's own pictures below replace those of the same windows.
TESSEL_SCREENSHOT_DIR="$out" QT_QPA_PLATFORM=offscreen "$build/ui_tests" \
  --gtest_filter='Screenshots.*:FindWindowTest.*:MailboxesWindowTest.*' >/dev/null 2>&1
rm -f "$out/printed.pdf"
ls "$out"/*.png

work="$(mktemp -d)"
xvfb_pid=""
tessel_pid=""
cleanup() {
  [ -n "$tessel_pid" ] && kill "$tessel_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -m 700 "$work/mail"
cp "$root/tests/data/ui/maildir/"* "$work/mail/"
chmod 600 "$work/mail/"*

# A display of our own: the X server picks a free number and writes it to the file.
Xvfb -displayfd 3 -screen 0 1100x800x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

export HOME="$work" XDG_RUNTIME_DIR="$work" TZ=UTC0 QT_QPA_PLATFORM=xcb
"$bin" "$work/mail/" >"$work/tessel.log" 2>&1 &
tessel_pid=$!
main="$(xdotool search --sync --onlyvisible --name '^Tessel' | head -1)"
xdotool windowsize "$main" 1040 720 windowmove "$main" 20 20 mousemove 500 400
sleep 1

key() { xdotool windowfocus --sync "$main" >/dev/null 2>&1 || true; xdotool key --clearmodifiers "$@"; sleep 0.7; }
shot() { import -window "$main" "$out/$1.png"; echo "$out/$1.png"; }
shot_screen() { import -window root "$out/$1.png"; echo "$out/$1.png"; }

key ctrl+i
shot mailbox-window
key End Return
shot received-message-window
key shift+F4
shot main-window-with-mailbox-and-message
key ctrl+r
shot composition-window
key ctrl+shift+e
dialog="$(xdotool search --sync --onlyvisible --name '^Change Queueing$' | head -1)"
shot_screen change-queueing-dialog
xdotool windowfocus --sync "$dialog" key Escape
sleep 0.5
key F1
shot help-window
# Each tool window alone in front, closed again with Ctrl+W.
key ctrl+w
key ctrl+f
shot find-window
key ctrl+w
key alt+w m
shot mailboxes-window
key ctrl+w
key ctrl+l
shot nicknames
key ctrl+w
key ctrl+u
shot ph
key ctrl+w
key alt+w s
shot signature
key ctrl+w
# Message and Special share their letter: the menu bar is walked from Transfer to Special.
key alt+t Right s
dialog=""
for _ in $(seq 30); do
  dialog="$(xdotool search --onlyvisible --name '^Settings$' 2>/dev/null | head -1)" && [ -n "$dialog" ] && break
  sleep 0.2
done
shot_screen settings-dialog
[ -n "$dialog" ] && xdotool windowfocus --sync "$dialog" key Escape
sleep 0.5
key ctrl+shift+q
key ctrl+q
sleep 1
if kill -0 "$tessel_pid" 2>/dev/null; then
  shot_screen quit-question
  kill "$tessel_pid" 2>/dev/null || true
fi
