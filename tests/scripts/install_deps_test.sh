#!/bin/bash
# SPDX-License-Identifier: MIT
# The install split: the run command installs only what running needs, the test command the test servers too, and
# no test server the install brings is left enabled as a system service. Package tools, service tools and the
# build are fakes on PATH that write down what they were asked; nothing on the machine is changed.
set -euo pipefail

root="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fake="$work/bin"
mkdir -p "$fake"
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# dpkg-query reports the packages of installed.txt; apt-get install adds to it and writes down what it installed.
cat >"$fake/dpkg-query" <<'FAKE'
#!/bin/bash
package="${!#}"
grep -qx "$package" "$STATE/installed.txt" 2>/dev/null || exit 1
printf 'install ok installed'
FAKE
cat >"$fake/apt-get" <<'FAKE'
#!/bin/bash
if [ "${*: -1}" != "-qq" ] && printf '%s\n' "$@" | grep -qx install; then
  for word in "$@"; do
    case "$word" in -* | install) ;; *) echo "$word" >>"$STATE/installed.txt"; echo "$word" >>"$STATE/apt.txt" ;; esac
  done
fi
FAKE
for tool in systemctl update-rc.d update-inetd service; do
  printf '#!/bin/bash\necho "%s $*" >>"$STATE/services.txt"\n' "$tool" >"$fake/$tool"
done
printf '#!/bin/bash\nexec "$@"\n' >"$fake/sudo"
printf '#!/bin/bash\nexit 0\n' >"$fake/cmake"
chmod +x "$fake"/*

# Runs a command with the fakes first on PATH and a fresh record of what was asked.
run() {
  STATE="$work/state"
  rm -rf "$STATE"
  mkdir -p "$STATE"
  : >"$STATE/installed.txt" >"$STATE/apt.txt" >"$STATE/services.txt"
  cp "$work/preinstalled.txt" "$STATE/installed.txt"
  STATE="$STATE" PATH="$fake:$PATH" TESSEL_POLICY_RC="$STATE/policy-rc.d" TESSEL_BUILD_ROOT="$work/build" \
    DISPLAY='' WAYLAND_DISPLAY='' "$@" >"$STATE/out.txt" 2>&1 || fail "$* exited with $?: $(cat "$STATE/out.txt")"
}
installed() { grep -qx "$1" "$STATE/apt.txt"; }
asked() { grep -qF -- "$1" "$STATE/services.txt"; }

mkdir -p "$work/build/run/cli"
printf '#!/bin/bash\necho "tessel-cli $*"\n' >"$work/build/run/cli/tessel-cli"
chmod +x "$work/build/run/cli/tessel-cli"
: >"$work/preinstalled.txt"

# The run command: what building and running need, no test server and no service touched.
run bash "$root/scripts/run.sh" settings get RealName
installed cmake || fail "run.sh: cmake not installed"
installed qt6-base-dev || fail "run.sh: qt6-base-dev not installed"
for server in dovecot-pop3d efingerd python3-aiosmtpd googletest; do
  installed "$server" && fail "run.sh installed the test-only package $server"
done
[ -s "$STATE/services.txt" ] && fail "run.sh touched services: $(cat "$STATE/services.txt")"
grep -q "tessel-cli settings get RealName" "$STATE/out.txt" || fail "run.sh did not start tessel-cli"
[ -e "$STATE/policy-rc.d" ] && fail "the service-start refusal was left in place"

# The test lists: the servers too, and their system services disabled and masked, their inetd entry disabled.
run bash "$root/scripts/install-deps.sh" "$root/.ci/packages.txt" "$root/.ci/packages-test.txt"
for package in cmake dovecot-pop3d efingerd python3-aiosmtpd; do
  installed "$package" || fail "the test install missed $package"
done
asked "systemctl disable dovecot.service" || fail "dovecot.service not disabled"
asked "systemctl mask dovecot.service" || fail "dovecot.service not masked"
asked "systemctl mask dovecot.socket" || fail "dovecot.socket not masked"
asked "update-inetd --disable finger" || fail "the finger entry of inetd not disabled"
[ -e "$STATE/policy-rc.d" ] && fail "the service-start refusal was left in place"

# A server the user had installed before is the user's own: the install leaves its service alone.
cp "$STATE/installed.txt" "$work/preinstalled.txt"
grep -vx cmake "$work/preinstalled.txt" >"$work/pre.txt"; mv "$work/pre.txt" "$work/preinstalled.txt"
run bash "$root/scripts/install-deps.sh" "$root/.ci/packages.txt" "$root/.ci/packages-test.txt"
installed cmake || fail "the missing cmake was not installed"
[ -s "$STATE/services.txt" ] && fail "services of servers installed before were touched: $(cat "$STATE/services.txt")"

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "install split: all checks passed"
