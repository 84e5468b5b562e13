# Shared by install and uninstall: the fixed locations, and every question
# that only macOS can answer, each in one small function.
# shellcheck shell=bash disable=SC2034 # the variables are for the scripts that source this

label=com.corvane.proxyhelper
agent_label=com.corvane.proxyctl.heal
helper=/Library/PrivilegedHelperTools/corvane-proxyhelper
client=/usr/local/bin/corvane-proxyctl
daemon_plist=/Library/LaunchDaemons/$label.plist
agent_plist=/Library/LaunchAgents/$agent_label.plist
template=/usr/local/share/corvane-proxyhelper/$label.plist
man8=/usr/local/share/man/man8/corvane-proxyhelper.8
man1=/usr/local/share/man/man1/corvane-proxyctl.1
log=/Library/Logs/corvane-proxyhelper.log
data_dir="/Library/Application Support/Corvane"
snapshot="$data_dir/system-proxy-snapshot.json"

prog=${0##*/}
die() {
  echo "$prog: $*" >&2
  exit 1
}
say() { echo "$prog: $*"; }

macos_version() { sw_vers -productVersion; }
console_uid() { stat -f %u /dev/console; }
# The client must run as the served user: the helper answers no one else.
as_user() {
  local uid=$1
  shift
  sudo -u "#$uid" -- "$@"
}

require_root_on_macos() {
  local version major
  version=$(macos_version 2>/dev/null) || die "this is not macOS (sw_vers failed)"
  major=${version%%.*}
  case $major in
    '' | *[!0-9]*) die "cannot read the macOS version '$version'" ;;
  esac
  [ "$major" -ge 11 ] || die "macOS 11 or later is needed; this Mac has $version"
  [ "$(id -u)" -eq 0 ] || die "must run as root: sudo $0"
}

socket_of() { echo "/var/run/corvane-proxy-$1.sock"; }

# The user id in the installed daemon's ProgramArguments, or nothing.
installed_owner() {
  [ -f "$daemon_plist" ] || return 0
  awk 'found { if (match($0, /<string>[0-9]+<\/string>/)) print substr($0, RSTART + 8, RLENGTH - 17); exit }
       /<string>--owner<\/string>/ { found = 1 }' "$daemon_plist"
}

loaded() { launchctl print "$1" >/dev/null 2>&1; }

# bootout can report a failure (such as "operation now in progress") while
# the job is going away, so what counts is whether it is still there after.
stop_job() {
  local target=$1 tries=0
  loaded "$target" || return 0
  launchctl bootout "$target" 2>/dev/null || true
  while loaded "$target"; do
    tries=$((tries + 1))
    [ "$tries" -le 50 ] || die "could not stop $target"
    sleep 0.2
  done
  say "stopped $target"
}
