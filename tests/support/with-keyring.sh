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
# The daemon claims the secrets name on the bus only after that command has returned. A
# request that comes first makes the bus start a second, locked daemon, whose password
# prompt cannot open here; so wait until the unlocked one owns the name.
owned() {
  dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true
}
tries=0
until owned; do
  tries=$((tries + 1))
  if [ "$tries" -gt 600 ]; then
    echo "with-keyring.sh: gnome-keyring never took org.freedesktop.secrets on the bus" >&2
    exit 1
  fi
  sleep 0.05
done
status=0
"$@" || status=$?
exit $status
