# Shared by install and uninstall: the fixed locations, and every question
# that only macOS can answer, each in one small function.
# shellcheck shell=bash disable=SC2034 # the variables are for the scripts that source this

# The scripts that source this set these before anything else; set here
# again, so that nothing below depends on how it was sourced.
PATH=/usr/bin:/bin:/usr/sbin:/sbin
export PATH LC_ALL=C
unset IFS CDPATH ENV BASH_ENV GLOBIGNORE TMPDIR
umask 022
# The dynamic loader's variables would reach the helper's one-shot runs as
# root (the system's own tools ignore them); the rest of the environment
# passes to the helper as it is.
for name in $(compgen -e); do
  case $name in DYLD_* | LD_*) unset "$name" ;; esac
done

label=com.corvane.proxyhelper
# Everything root runs or reads back sits in directories only root can
# write; /usr/local is not one of them where Homebrew owns it.
tools=/Library/PrivilegedHelperTools
helper=$tools/corvane-proxyhelper
client=$tools/corvane-proxyctl
# The uninstall script, whole (common.sh inside), where only root can change
# it and where it is found long after the unpacked archive is gone.
uninstaller=$tools/corvane-proxyhelper-uninstall
prefix=/Library/Corvane
template=$prefix/share/$label.plist
man8=$prefix/man/man8/corvane-proxyhelper.8
man1=$prefix/man/man1/corvane-proxyctl.1
daemon_plist=/Library/LaunchDaemons/$label.plist
# The per-user heal agent of earlier versions, which install and uninstall
# stop and remove: the daemon now watches the local endpoint itself.
old_agent_label=com.corvane.proxyctl.heal
old_agent_plist=/Library/LaunchAgents/$old_agent_label.plist
old_agent_template=$prefix/share/$old_agent_label.plist
log_dir=/private/var/log/corvane-proxyhelper
log=$log_dir/corvane-proxyhelper.log
# newsyslog(8) rotates the log: the macOS convention for a daemon's own file.
newsyslog_dir=/private/etc/newsyslog.d
newsyslog_conf=$newsyslog_dir/$label.conf
# The version of the files installed, from the stage (where the release
# archive's name takes it from too).
version_file=$prefix/share/version
# The client on every user's PATH: path_helper(8) adds the folder that the
# file in paths.d names, a root-only folder holding only the client's link.
bin_dir=$prefix/bin
client_link=$bin_dir/corvane-proxyctl
paths_dir=/private/etc/paths.d
paths_file=$paths_dir/corvane-proxyhelper
# Earlier versions linked the client here where root owned the folder.
link_dir=/usr/local/bin
link=$link_dir/corvane-proxyctl
data_dir="/Library/Application Support/Corvane"
snapshot="$data_dir/system-proxy-snapshot.json"
# The daemon's ExitTimeOut: launchd kills the helper this long after SIGTERM.
exit_timeout=60

prog=${0##*/}
# The exit statuses an app acts on, the same for install and uninstall; the
# last line of the output is the one-line reason.
#   0 done, 1 any other failure, 2 a usage error (nothing was changed),
#   3 a source that another user could change (nothing was changed),
#   4 the daemon is switched off under Login Items,
#   5 the daemon did not start or does not answer.
exit_failed=1 exit_usage=2 exit_unsafe=3 exit_switched_off=4 exit_not_started=5
fail_with() {  # status reason...
  local status=$1
  shift
  echo "$prog: $*" >&2
  exit "$status"
}
die() { fail_with "$exit_failed" "$@"; }
usage_error() { fail_with "$exit_usage" "$@"; }
refuse() { fail_with "$exit_unsafe" "$@"; }
say() { echo "$prog: $*"; }

macos_version() { sw_vers -productVersion; }
console_uid() { stat -f %u /dev/console; }
# The ids of the users with a login session, one a line. who(1) reads utmpx,
# where loginwindow records every graphical login, each fast-user-switched
# one too (all on "console"), beside Terminal's and ssh's ttys. Only a
# graphical login has a gui/UID domain: stop_job passes over the others.
# launchctl lists no domains that a script could rely on.
logged_in_uids() {
  local name
  who | awk '{ print $1 }' | sort -u | while read -r name; do
    id -u "$name" 2>/dev/null || true
  done
}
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

# Why a directory that exists is unfit for root to write into or to read
# back from, or nothing: it must be a real directory (not a symbolic link),
# owned by root, and writable by no group and no one else.
unsafe_dir() {
  local dir=$1
  if [ -L "$dir" ]; then
    echo "is a symbolic link"
  elif [ ! -d "$dir" ]; then
    echo "is not a directory"
  elif [ -z "$(find "$dir" -maxdepth 0 -user 0)" ]; then
    echo "is not owned by root"
  elif [ -n "$(find "$dir" -maxdepth 0 \( -perm -020 -o -perm -002 \))" ]; then
    echo "is writable by a group or by everyone"
  fi
}

# The first unfit directory on the way from / to DIR, as "DIR: reason", or
# nothing. Directories still to be made are made by root in a checked one.
unsafe_path() {
  local dir=$1 at='' part why
  local IFS=/
  for part in $dir; do
    [ -n "$part" ] || continue
    at=$at/$part
    [ -e "$at" ] || [ -L "$at" ] || return 0
    why=$(unsafe_dir "$at")
    if [ -n "$why" ]; then
      echo "$at $why"
      return 0
    fi
  done
  why=$(unsafe_dir /)
  [ -z "$why" ] || echo "/ $why"
}

# Besides root, the administrator whose files root may install and run: a
# user id, or nothing for root's files alone. The scripts set it from
# SUDO_UID or --trust-owner, and only for a member of group admin, who can
# become root anyway.
trusted_uid=''
admin_gid=80

# Whether user UID is an administrator (a member of group admin).
is_admin() {  # uid
  local gid
  for gid in $(id -G "$1" 2>/dev/null); do
    [ "$gid" != "$admin_gid" ] || return 0
  done
  return 1
}

# Whether TEXT is a user id that may own a stage or be served: decimal, no
# leading zero, from 500 (below are system accounts) to 4294967295.
user_id() {  # text
  case $1 in
    '' | *[!0-9]* | 0?*) return 1 ;;
  esac
  [ "${#1}" -le 10 ] && [ "$1" -ge 500 ] && [ "$1" -le 4294967295 ]
}

# Sets trusted_uid to the administrator named by --trust-owner (TRUST), or
# else to the one who typed sudo's password (SUDO_UID); leaves it empty
# otherwise. A TRUST who is no administrator is the caller's usage error.
choose_trusted_uid() {  # trust
  if [ -n "$1" ]; then
    is_admin "$1" || usage "--trust-owner $1: that user is not an administrator (group admin)"
    trusted_uid=$1
  elif user_id "${SUDO_UID:-}" && is_admin "$SUDO_UID"; then
    # sudo sets it to the administrator who typed the password.
    trusted_uid=$SUDO_UID
  fi
}

# Whether an access control entry of PATH lets someone change it, which
# the mode does not show (File Sharing gives a user write access so). ls -le
# prints one " N: user:NAME [inherited ]allow|deny RIGHT,..." line an entry
# after the long line; one that cannot be read counts as such an entry.
# Only deny entries (macOS puts "group:everyone deny delete" on a home
# folder) and allow entries that change nothing pass.
acl_lets_change() {  # path
  local listed
  # shellcheck disable=SC2012 # only ls shows ACL entries (-e)
  listed=$(ls -led -- "$1" 2>/dev/null) || return 0
  case $listed in *$'\n'*) ;; *) return 1 ;; esac
  grep -Eq ' allow (.*[ ,])?(write|append|delete|add_file|add_subdirectory|delete_child|writeattr|writeextattr|writesecurity|chown)([ ,]|$)' \
    <<<"${listed#*$'\n'}"
}

# Why another user could change the directory or file at PATH, or nothing.
# find(1) judges the entry itself, never what a link there points to. A
# file with a second name (a hard link, which anyone may make to a file of
# root's) could be another file than the one placed there.
unsafe_source_item() {
  local owners=(-user 0) who=root
  if [ -n "$trusted_uid" ]; then
    owners=('(' -user 0 -o -user "$trusted_uid" ')')
    who="root or by user $trusted_uid"
  fi
  if [ -L "$1" ]; then
    echo "is a symbolic link"
  elif [ ! -e "$1" ]; then
    echo "does not exist"
  elif [ -z "$(find "$1" -maxdepth 0 "${owners[@]}")" ]; then
    echo "is not owned by $who"
  elif [ -n "$(find "$1" -maxdepth 0 \( -perm -020 -o -perm -002 \) ! \( -type d -perm -1000 \) \
    ! \( -type d -group "$admin_gid" ! -perm -002 \))" ]; then
    echo "is writable by a group or by everyone"
  elif [ -n "$(find "$1" -maxdepth 0 -type f ! -links 1)" ]; then
    echo "has another name (a hard link)"
  elif acl_lets_change "$1"; then
    echo "has an access control entry that lets another user change it"
  fi
}

# The mount point of the volume that holds PATH (a physical path), as
# "(MOUNT-POINT)", if that volume is mounted with its owners ignored, as
# macOS mounts an external disk or a disk image by default: there every
# user but root is taken for the owner of each file, whatever owner root
# sees, so the owner tells nothing of who can change it. mount(8) prints
# "DEVICE on MOUNT-POINT (TYPE, OPTION, ...)"; the options follow the last
# " (", and a line with " on " in a name counts for either reading. A
# listing that cannot be read counts as such a volume.
ownerless_volume() {  # path
  local listed line options point
  if ! listed=$(mount 2>&1); then
    echo "(the mounted volumes could not be listed: $listed)"
    return 0
  fi
  while IFS= read -r line; do
    options=${line##* (}
    case ", ${options%)}," in *", noowners,"*) ;; *) continue ;; esac
    line=${line% (*}
    for point in "${line#* on }" "${line##* on }"; do
      case $1 in "$point" | "${point%/}"/*)
        echo "($point)"
        return 0
        ;;
      esac
    done
  done <<<"$listed"
}

# The first entry on the way from / to PATH (a physical path: no link on
# it) that another user could change, as "ENTRY reason", or nothing. Root
# installs and runs only what root alone, or the trusted administrator, can
# change, now and while the scripts run: every entry on the way is theirs
# and writable by no group and no one else. A sticky directory
# (/private/tmp) passes even so: in it no one but an entry's owner or root
# may rename or remove the entry (sticky(7)), so the other users can only
# add names beside root's. So does a directory that only group admin may
# write besides its owner (/Applications is root:admin 0775): its members
# are administrators, who can become root anyway.
unsafe_source() {
  local at='' rest=${1#/} part why
  why=$(unsafe_source_item /)
  if [ -n "$why" ]; then
    echo "/ $why"
    return 0
  fi
  while [ -n "$rest" ]; do
    part=${rest%%/*}
    rest=${rest#"$part"}
    rest=${rest#/}
    [ -n "$part" ] || continue
    at=$at/$part
    why=$(unsafe_source_item "$at")
    if [ -n "$why" ]; then
      echo "$at $why"
      return 0
    fi
  done
  why=$(ownerless_volume "$1")
  [ -z "$why" ] || echo "$1 is on a volume mounted with its owners ignored $why"
}

# install and uninstall run as root: not if another user could have changed
# them or common.sh, or could while they run. DIR is their physical
# directory; FILE... are further scripts that this one installs.
require_trusted_scripts() {  # dir [file...]
  local file why files=("$1/$prog" "${@:2}")
  # The installed uninstall carries common.sh inside it.
  [ -n "${self_contained:-}" ] || files+=("$1/common.sh")
  for file in "${files[@]}"; do
    why=$(unsafe_source "$file")
    [ -z "$why" ] || refuse "$why: root runs no script that another user can change;" \
      "unpack the archive in a folder of yours that no one else can write (tar -xzf ARCHIVE" \
      "-C ~/Downloads); nothing was changed"
  done
}

# The identity of the entry at PATH, as lstat(2) sees it (stat(2) with -L):
# device, inode, number of names, owner, and the mode's letters.
identity() {  # [-L] path
  if [ "$1" = -L ]; then
    stat -L -f '%d %i %l %u %Sp' -- "$2"
  else
    stat -f '%d %i %l %u %Sp' -- "$1"
  fi
}

# Copies the checked file SOURCE to DEST, a new name in a root-only
# directory, so that what is installed is what was checked: the copy is
# made through one descriptor, and kept only if that descriptor and SOURCE,
# looked at again after the open, are the very file found at SOURCE before
# it, a regular file of root or the trusted administrator with no other
# name. A link or another file put there in between is refused, never
# copied. (The shell cannot open without following a link: one put there
# just before the open is read, and then refused.) From then on the copy,
# which only root can change, is what the install reads.
copy_checked() {  # source dest
  local before opened after names uid mode
  before=$(identity "$1" 2>&1) || refuse "$1 cannot be examined: $before; nothing was changed"
  exec 3<"$1" || refuse "$1 cannot be opened; nothing was changed"
  opened=$(identity -L /dev/fd/3 2>&1) || opened="unknown: $opened"
  if ! cat <&3 >"$2"; then
    exec 3<&-
    die "could not copy $1; nothing was changed"
  fi
  exec 3<&-
  after=$(identity "$1" 2>&1) || after="gone: $after"
  read -r _ _ names uid mode <<<"$before"
  if [ "$before" != "$opened" ] || [ "$opened" != "$after" ] || [ "$names" != 1 ] ||
    [ "${mode:0:1}" != - ] || { [ "$uid" != 0 ] && [ "$uid" != "${trusted_uid:-0}" ]; }; then
    refuse "$1 changed while it was copied (from '$before' to '$after', '$opened' opened):" \
      "root installs nothing that another user can change; nothing was changed"
  fi
}

# Copies SOURCE to TARGET (owner root:wheel, MODE) through a temporary file
# in TARGET's own directory, which only root can write, and renames it into
# place: the name is never opened, so a link there is replaced, not followed.
# Clears FILE's extended attributes, and fails only if the quarantine mark
# stays: macOS 13 and later may add com.apple.provenance to a file that a
# program of an app writes, and refuse to remove it even for root, which must
# not stop an install run from an app.
unmark() {  # file
  xattr -c "$1" 2>/dev/null
  ! xattr -p com.apple.quarantine "$1" >/dev/null 2>&1
}

# ACLs and extended attributes (quarantine) of the source are not carried
# over.
put() {  # mode source target
  local dir tmp
  dir=$(dirname "$3")
  [ -d "$dir" ] || (umask 022 && mkdir -p -- "$dir")
  tmp=$(mktemp "$dir/.${3##*/}.XXXXXX")
  if ! cat -- "$2" >"$tmp" || ! chown root:wheel "$tmp" || ! chmod "$1" "$tmp" ||
    ! chmod -N "$tmp" || ! unmark "$tmp" || ! mv -f -- "$tmp" "$3"; then
    rm -f -- "$tmp"
    die "could not install $3"
  fi
  say "installed $3 (root:wheel $1)"
}

# The user id in the installed daemon's ProgramArguments, or nothing.
# A port as the helper reads one: 1 to 5 digits, no leading zero, at most 65535.
port_number() {
  case $1 in '' | 0* | *[!0-9]*) return 1 ;; esac
  [ "${#1}" -le 5 ] && [ "$1" -le 65535 ]
}

# Why the helper would refuse LIST as its --bypass (its own words), or
# nothing: comma-separated entries, each valid UTF-8 of 1 to 255 bytes with
# no blank (Unicode's separators) or control character, at most 64, no two
# alike. Bytes are compared: the caller's locale is C.
bypass_problem() {
  local rest=$1, entry n=0 seen=$'\n' c1
  c1=$(printf '\302[\200-\237]')
  while [ -n "$rest" ]; do
    entry=${rest%%,*}
    rest=${rest#*,}
    n=$((n + 1))
    if [ "$n" -gt 64 ]; then echo "the bypass list has more than 64 entries"; return; fi
    if [ -z "$entry" ]; then echo "entry $n of the bypass list is empty"; return; fi
    if [ "${#entry}" -gt 255 ]; then echo "entry $n of the bypass list is longer than 255 bytes"; return; fi
    if ! printf '%s' "$entry" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1; then
      echo "entry $n of the bypass list is not valid UTF-8"
      return
    fi
    # shellcheck disable=SC2254  # c1 is a pattern: a C1 control
    case $entry in
      *[[:space:][:cntrl:]]* | *$'\177'* | *$c1* | *$'\302\240'* | *$'\341\232\200'* | \
        *$'\342\200'[$'\200'-$'\212']* | *$'\342\200\250'* | *$'\342\200\251'* | \
        *$'\342\200\257'* | *$'\342\201\237'* | *$'\343\200\200'*)
        echo "entry $n of the bypass list holds a blank or a control character"
        return
        ;;
    esac
    case $seen in
      *$'\n'"$entry"$'\n'*)
        echo "entry $n of the bypass list, $entry, is there twice"
        return
        ;;
    esac
    seen+="$entry"$'\n'
  done
}

installed_owner() {
  [ -f "$daemon_plist" ] || return 0
  awk 'found { if (match($0, /<string>[0-9]+<\/string>/)) print substr($0, RSTART + 8, RLENGTH - 17); exit }
       /<string>--owner<\/string>/ { found = 1 }' "$daemon_plist"
}

loaded() { launchctl print "$1" >/dev/null 2>&1; }

# bootout can report a failure (such as "operation now in progress") while
# the job is going away, so what counts is whether it is still there after.
# The helper finishes its request first, and launchd kills it only after
# ExitTimeOut: the wait is longer than that.
stop_job() {
  local target=$1 tries=0
  loaded "$target" || return 0
  launchctl bootout "$target" 2>/dev/null || true
  while loaded "$target"; do
    tries=$((tries + 1))
    [ "$tries" -le $(((exit_timeout + 10) * 5)) ] || die "could not stop $target"
    sleep 0.2
  done
  say "stopped $target"
}

# The per-user heal agent of earlier versions ran in each session of a user
# who logged in since it was installed: it is stopped in the sessions of
# UID... and of every user logged in now, fast-user-switched ones included.
stop_old_agents() {  # uid...
  local uid
  for uid in $({ printf '%s\n' "$@"; logged_in_uids; } | grep -E '^[0-9]+$' | sort -un || true); do
    stop_job "gui/$uid/$old_agent_label"
  done
}

# On macOS 13 and later a user can switch the daemon off in System Settings
# under Login Items; launchd then keeps it disabled, `launchctl enable` or
# not, and bootstrap fails. print-disabled lists it as disabled (or, on
# older systems, as true). The listing is read whole first: under pipefail,
# a grep -q that stops at the line would make launchctl's later writes fail
# (SIGPIPE), and the pipe with them.
switched_off() {
  local listed
  listed=$(launchctl print-disabled system 2>/dev/null) || return 1
  grep -Eq "^[[:space:]]*\"$label\" => (disabled|true)\$" <<<"$listed"
}
where_to_switch_on="System Settings > General > Login Items, under Allow in the Background"

# A label left disabled in launchd's override database makes bootstrap fail
# (error 5), so it is enabled first; right after a bootout, bootstrap can
# fail for a moment, so it is tried a few times.
start_job() {  # domain plist
  local domain=$1 plist=$2 tries=0 out
  launchctl enable "$domain/$(basename "$plist" .plist)"
  # Trying again would not help: only the user's switch does.
  if [ "$domain" = system ] && switched_off; then return 1; fi
  until out=$(launchctl bootstrap "$domain" "$plist" 2>&1); do
    tries=$((tries + 1))
    if [ "$tries" -ge 5 ]; then
      echo "$out" >&2
      return 1
    fi
    sleep 1
  done
}
