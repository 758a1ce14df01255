#!/bin/sh
# Runs a command inside a private D-Bus session whose gnome-keyring (secrets only) is
# unlocked with a test password, in a throw-away home folder.
#   with-keyring.sh <command> [arguments...]
set -eu
if [ -z "${ORVANTA_IN_KEYRING_SESSION:-}" ]; then
  export ORVANTA_IN_KEYRING_SESSION=1
  exec dbus-run-session -- sh "$0" "$@"
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# Creates the login keyring with this password (or unlocks it) and makes it the default.
printf %s orvanta-test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null
status=0
"$@" || status=$?
exit $status
