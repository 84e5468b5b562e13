# shellcheck shell=bash
# Sourced by the scripts that start a program in a private bubblewrap sandbox
# laid out, for the program, like the parts of a Mac the helper touches:
# /Library, /run (= /var/run), /sim (the stand-in's files), read-only /usr and
# /etc, an empty /usr/sbin and /opt/corvane for the programs. Nothing else of
# the host is writable.

# sandbox_layout ROOT: sets the array `sandbox` to the bwrap arguments of that
# layout, with ROOT's Library/, run/ and sim/ (created if missing) bound in.
# Callers add their own programs under /usr/sbin and /opt/corvane after it.
sandbox_layout() {
  local root=$1
  mkdir -p -- "$root/Library" "$root/run" "$root/sim"
  # shellcheck disable=SC2034 # read by the script that sources this
  sandbox=(
    --tmpfs /
    --ro-bind /usr /usr
    --ro-bind /etc /etc
    --symlink usr/bin /bin
    --symlink usr/lib /lib
    --symlink usr/lib64 /lib64
    --symlink usr/sbin /sbin
    --tmpfs /usr/sbin
    --perms 0755 --dir /opt
    --perms 0755 --dir /opt/corvane
    --bind "$root/Library" /Library
    --bind "$root/run" /run
    --perms 0755 --dir /var
    --symlink ../run /var/run
    --bind "$root/sim" /sim
    --proc /proc
    --dev /dev
    --perms 1777 --tmpfs /tmp
    --chdir /
    --unshare-pid
    --die-with-parent
  )
}

# sandbox_environment PATH: sets the array `sandbox_env` to a cleared
# environment with that PATH, the sanitizers' options passed through.
sandbox_environment() {
  # shellcheck disable=SC2034 # read by the script that sources this
  sandbox_env=(--clearenv --setenv PATH "$1")
  local name
  for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
    if [[ -n ${!name+x} ]]; then sandbox_env+=(--setenv "$name" "${!name}"); fi
  done
}

# sandbox_helper_pid SANDBOX_PID: prints the pid of the helper that
# scripts/sandbox-run started as SANDBOX_PID (bwrap's pid), found among its
# descendants by name, or nothing. The helper lives in the sandbox's own
# network namespace: /proc/PID/ns/net of that pid is the way in.
sandbox_helper_pid() {
  local todo=("$1") pid children
  while [[ ${#todo[@]} -gt 0 ]]; do
    pid=${todo[0]}
    todo=("${todo[@]:1}")
    read -ra children <<<"$(cat /proc/"$pid"/task/*/children 2>/dev/null)"
    for pid in "${children[@]}"; do
      # comm holds the first 15 bytes of the name.
      if [[ $(cat /proc/"$pid"/comm 2>/dev/null) == corvane-proxyh* ]]; then
        echo "$pid"
        return
      fi
      todo+=("$pid")
    done
  done
}
