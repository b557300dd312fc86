#!/bin/bash
# SPDX-License-Identifier: MIT
# The screenshots script writes one PNG for each window: runs it into a fresh directory and checks the pictures.
set -euo pipefail
command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v import >/dev/null || exit 77
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
bash "$root/scripts/screenshots.sh" "$out" >/dev/null
for name in mailbox-window received-message-window main-window-with-mailbox-and-message composition-window \
            change-queueing-dialog help-window find-window mailboxes-window nicknames ph signature settings-dialog \
            settings-0 trace progress new-mailbox-dialog rename-mailbox-dialog printed; do
  file="$out/$name.png"
  [ -s "$file" ] || { echo "no picture of $name"; exit 1; }
  [ "$(head -c 8 "$file" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || { echo "$name is no PNG"; exit 1; }
done
