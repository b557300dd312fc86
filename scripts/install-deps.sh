#!/bin/bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages of the given lists (default: .ci/packages.txt, what building and running need)
# that are missing. Quick when everything is present: the package lists are updated only when something has to
# be installed.
# The tests start their own servers on loopback, so a server package installed here is never left enabled or
# running as a system service: service starts are refused while installing, and the services and inetd entries
# Debian enables for the newly installed servers are disabled and masked afterwards.
# TESSEL_POLICY_RC (default /usr/sbin/policy-rc.d) is where the start refusal is placed, for the script's test.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
lists=("$@")
if [ ${#lists[@]} -eq 0 ]; then
  lists=("$root/.ci/packages.txt")
fi
wanted=()
for list in "${lists[@]}"; do
  mapfile -t -O "${#wanted[@]}" wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$list" | grep -v '^$')
done

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi

# The system services and inetd entries a server package brings.
services_of() {
  case "$1" in
    dovecot-pop3d | dovecot-core) echo "dovecot.service dovecot.socket" ;;
  esac
}
inetd_entries_of() {
  case "$1" in
    efingerd) echo "finger" ;;
  esac
}

quiet_servers() {
  local package unit entry
  for package in "${missing[@]}"; do
    for unit in $(services_of "$package"); do
      echo "Disabling the system service $unit (the tests run their own server)"
      if command -v systemctl >/dev/null; then
        # stop fails harmlessly where systemd is not running; disable and mask work on the files alone.
        "${sudo[@]}" systemctl stop "$unit" >/dev/null 2>&1 || true
        "${sudo[@]}" systemctl disable "$unit" >/dev/null 2>&1 || true
        "${sudo[@]}" systemctl mask "$unit" >/dev/null 2>&1 || true
      fi
      local script="${unit%.service}"
      if [ "$script" != "$unit" ] && command -v update-rc.d >/dev/null && [ -e "/etc/init.d/$script" ]; then
        "${sudo[@]}" update-rc.d "$script" disable >/dev/null 2>&1 || true
      fi
    done
    for entry in $(inetd_entries_of "$package"); do
      if command -v update-inetd >/dev/null; then
        echo "Disabling the inetd entry $entry (the tests run their own server)"
        "${sudo[@]}" update-inetd --disable "$entry" >/dev/null 2>&1 || true
      fi
    done
  done
}

echo "Installing: ${missing[*]}"
# Packages such as dovecot start their system service on installation; service starts are refused while installing.
policy="${TESSEL_POLICY_RC:-/usr/sbin/policy-rc.d}"
placed_policy=no
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null
  "${sudo[@]}" chmod 755 "$policy"
  placed_policy=yes
fi
cleanup() {
  if [ "$placed_policy" = yes ]; then
    "${sudo[@]}" rm -f "$policy"
  fi
}
trap cleanup EXIT
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
quiet_servers
