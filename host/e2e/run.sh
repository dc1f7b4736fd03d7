#!/usr/bin/env bash
# Runs the host end-to-end tests. Called by ./test as
#   xvfb-run -a dbus-run-session -- host/e2e/run.sh
# so that an X server and a D-Bus session exist; this adds a throwaway home, an unlocked
# keyring (libsecret's Secret Service) and a window manager.
set -euo pipefail
cd "$(dirname "$0")/../.."

HOME="$(mktemp -d)"
export HOME
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
cleanup() {
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null
  [ -n "${GNOME_KEYRING_PID:-}" ] && kill "$GNOME_KEYRING_PID" 2>/dev/null
  rm -rf "$HOME"
}
trap cleanup EXIT

# An empty password would make the keyring prompt; any throwaway one unlocks it silently.
while IFS= read -r line; do
  export "${line?}"
done < <(printf 'veltra-e2e\n' | gnome-keyring-daemon --unlock --components=secrets)

openbox --sm-disable >/dev/null 2>&1 &
wm_pid=$!

npx vitest run --config host/e2e/vitest.config.ts "$@"
