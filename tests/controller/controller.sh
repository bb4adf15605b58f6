#!/usr/bin/env bash
# A K31 controller for tests and for trying the program without hardware: OpenSSH sshd and a
# busybox chroot inside a network namespace of its own. Run as root. See README.md here.
#
#   controller.sh up | down | reset | status | account
#   controller.sh set SWITCH | unset SWITCH
#   controller.sh fault ACTION[@N] PREFIX | fault clear   (@N: only the N-th matching command)
#   controller.sh path NAME
#
# The namespace is named by K31_NETNS (default k31ctl); all state lives under
# /run/k31-controller/$K31_NETNS/ on a tmpfs of its own.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ns=${K31_NETNS:-k31ctl}
if [[ ! "$ns" =~ ^[A-Za-z0-9_.-]{1,32}$ ]]; then
  echo "controller.sh: invalid namespace name in K31_NETNS: $ns" >&2
  exit 2
fi

base=/run/k31-controller
state=$base/$ns
run_dir=$state/run
keys=$state/keys
root=$state/chroot
network_dir=$root/boot/Tevrane/Network
log_dir=$root/var/log/k31
faults=$root/etc/k31/faults
switches_file=$state/switches

# shellcheck source=SCRIPTDIR/test-account.env
source "$here/test-account.env"
user=$K31_SSH_USER
password=$K31_SSH_PASSWORD
changed_password=$K31_SSH_PASSWORD-changed
uid=31031
gid=31031

all_switches=(wrong-password pubkey-only no-common-kex max-sessions-0 changed-host-key
  config-missing config-unreadable config-directory network-readonly)
all_actions=(fail hang signal cut-before cut-after garble)

die() {
  echo "controller.sh: $*" >&2
  exit 1
}

python=/usr/bin/python3
[[ -x $python ]] || python=python3

in_ns() {
  ip netns exec "$ns" "$@"
}

# Prints the pid in a pid file (empty when there is none).
pid_of() {
  local pid=
  [[ -f $run_dir/$1.pid ]] && read -r pid <"$run_dir/$1.pid"
  echo "$pid"
}

is_up() {
  local pid
  pid=$(pid_of sshd-a)
  [[ -e /run/netns/$ns && -n $pid ]] && kill -0 "$pid" 2>/dev/null
}

require_up() {
  is_up || die "the test controller '$ns' is not up (run: controller.sh up)"
}

# Waits up to 5 s for the pid file that a server writes once it listens; gives up at once
# when the process given (if any) has ended.
wait_for_pid_file() {
  local file=$1 what=$2 log=$3 starter=${4:-} i
  for ((i = 0; i < 250; i++)); do
    [[ -s $file ]] && return 0
    if [[ -n $starter ]] && ! kill -0 "$starter" 2>/dev/null; then
      [[ -s $file ]] && return 0
      break
    fi
    sleep 0.02
  done
  fail_start "$what" "$log"
}

fail_start() {
  echo "controller.sh: $1 did not start; end of $2:" >&2
  tail -n 20 "$2" >&2 || true
  exit 1
}

check_tools() {
  local missing=()
  for tool in ip nft sshd ssh-keygen unshare nsenter chroot setsid; do
    command -v "$tool" >/dev/null 2>&1 || [[ -x /usr/sbin/$tool ]] || missing+=("$tool")
  done
  [[ -x /bin/busybox ]] || missing+=(busybox-static)
  ((${#missing[@]} == 0)) || die "missing: ${missing[*]} (install with: scripts/install-deps.sh --test)"
  [[ $(id -u) -eq 0 ]] || die "must run as root"
}


seed_network_dir() {
  rm -rf "$network_dir"
  install -d -o "$uid" -g "$gid" -m 755 "$network_dir"
  install -o "$uid" -g "$gid" -m 644 "$here/fixtures/config" "$here/fixtures/dns" "$network_dir/"
}

clear_logs() {
  : >"$log_dir/commands.log"
  : >"$log_dir/reboot.log"
  : >"$log_dir/fault-matches"
  chown "$uid:$gid" "$log_dir/commands.log" "$log_dir/reboot.log" "$log_dir/fault-matches"
}

build_chroot() {
  # sshd insists that every component of the chroot path is root-owned and closed to others.
  mkdir -p "$root"/{usr/bin,dev,etc/k31,boot/Tevrane,var/log/k31,home/"$user",tmp}
  chmod 1777 "$root/tmp"
  ln -s usr/bin "$root/bin"
  ln -s usr/bin "$root/sbin"
  ln -s bin "$root/usr/sbin"
  cp /bin/busybox "$root/usr/bin/busybox"
  /bin/busybox --install -s "$root/usr/bin"
  # Without /proc in the chroot busybox cannot re-execute itself, so these scripts win over
  # its applets of the same name.
  rm -f "$root/usr/bin/reboot" "$root/usr/bin/nohup"
  cp "$here/chroot/k31-command" "$here/chroot/reboot" "$here/chroot/nohup" "$root/usr/bin/"
  chmod 755 "$root/usr/bin/k31-command" "$root/usr/bin/reboot" "$root/usr/bin/nohup"
  mknod -m 666 "$root/dev/null" c 1 3
  printf 'root:x:0:0:root:/root:/bin/sh\n%s:x:%d:%d:Service:/home/%s:/bin/sh\n' \
    "$user" "$uid" "$gid" "$user" >"$root/etc/passwd"
  printf 'root:x:0:\n%s:x:%d:\n' "$user" "$gid" >"$root/etc/group"
  : >"$faults"
  chown "$uid:$gid" "$root/home/$user"
  clear_logs
  seed_network_dir
}


# The files that replace the host's in each sshd's private view of /etc: the account exists
# only there.
write_etc_upper() {
  local dir=$1
  mkdir -p "$dir/work" "$dir/upper/pam.d"
  { cat /etc/passwd; printf '%s:x:%d:%d:Service:/home/%s:/bin/sh\n' "$user" "$uid" "$gid" "$user"; } \
    >"$dir/upper/passwd"
  { cat /etc/group; printf '%s:x:%d:\n' "$user" "$gid"; } >"$dir/upper/group"
  (umask 077 && cp "$state/shadow-default" "$dir/upper/shadow")
  cp "$here/chroot/pam-sshd" "$dir/upper/pam.d/sshd"
}

# The account's shadow lines for its password and for the changed one, hashed once.
write_shadow_lines() {
  local pw file hash
  umask 077
  for pw in default changed; do
    file=$state/shadow-$pw
    [[ $pw == default ]] && pw=$password || pw=$changed_password
    hash=$(openssl passwd -6 -salt k31controller "$pw" 2>/dev/null) ||
      hash=$("$python" -W ignore -c 'import crypt,sys; print(crypt.crypt(sys.argv[1], "$6$k31controller"))' "$pw")
    printf '%s:%s:19000:0:99999:7:::\n' "$user" "$hash" >"$file"
  done
}

# Prints controller A's or B's sshd configuration for the current switches.
sshd_config() {
  local which=$1 listen host_key
  if [[ $which == a ]]; then
    listen=127.0.0.1
    host_key=$keys/host-a
    if has_switch changed-host-key; then host_key=$keys/host-a-changed; fi
    has_switch pubkey-only && printf '%s\n' 'AuthenticationMethods publickey' \
      'PasswordAuthentication no' 'KbdInteractiveAuthentication no'
    has_switch no-common-kex && echo 'KexAlgorithms sntrup761x25519-sha512@openssh.com'
    has_switch max-sessions-0 && echo 'MaxSessions 0'
  else
    listen=127.0.0.2
    host_key=$keys/host-b
  fi
  sed -e "s|@LISTEN@|$listen|" -e "s|@HOSTKEY@|$host_key|" -e "s|@PIDFILE@|$run_dir/sshd-$which.pid|" \
    -e "s|@USER@|$user|" -e "s|@CHROOT@|$root|" "$here/sshd_config.in"
}

# Returns once sshd has checked its configuration and gone into the background;
# wait_for_pid_file then waits until it listens.
launch_sshd() {
  local which=$1
  local conf=$state/sshd-$which.conf etc=$state/etc-$which
  sshd_config "$which" >"$conf"
  write_etc_upper "$etc"
  rm -f "$run_dir/sshd-$which.pid"
  # A private mount namespace per sshd: /etc gets the account through an overlay, and the
  # host never sees it.
  in_ns unshare --mount --propagation private /bin/sh -c '
    etc=$1; shift
    if ! mount -t overlay k31-etc -o "lowerdir=/etc,upperdir=$etc/upper,workdir=$etc/work" /etc 2>/dev/null; then
      for f in passwd group shadow; do mount --bind "$etc/upper/$f" "/etc/$f"; done
      mount --bind "$etc/upper/pam.d" /etc/pam.d
    fi
    exec "$@"' sh "$etc" /usr/sbin/sshd -f "$conf" -E "$state/sshd-$which.log" 9>&-
}

# sshd reads its configuration only at start: SIGHUP makes it execute itself afresh, in the
# same mount namespace. It listens again once it has written its pid file.
reload_sshd_a() {
  local conf=$state/sshd-a.conf new
  new=$(sshd_config a)
  [[ "$new" == "$(<"$conf")" ]] && return 0
  printf '%s\n' "$new" >"$conf"
  local pid
  pid=$(pid_of sshd-a)
  rm -f "$run_dir/sshd-a.pid"
  kill -HUP "$pid"
  wait_for_pid_file "$run_dir/sshd-a.pid" "sshd a (reload)" "$state/sshd-a.log"
}

# Writes controller A's password in its private /etc/shadow.
apply_password_a() {
  local wanted=$state/shadow-default
  has_switch wrong-password && wanted=$state/shadow-changed
  cmp -s "$wanted" "$state/etc-a/upper/shadow" && return 0
  nsenter --target "$(pid_of sshd-a)" --mount -- /bin/sh -c 'cat >/etc/shadow' <"$wanted"
}


# Python takes a moment to start: this returns at once, wait_kbdint_server waits for it.
start_kbdint_server() {
  rm -f "$run_dir/kbdint.pid"
  setsid ip netns exec "$ns" "$python" -W ignore "$here/kbdint_server.py" 127.0.0.5 "$keys/host-kbdint" \
    "$root" "$uid" "$gid" "$here/test-account.env" "$run_dir/kbdint.pid" \
    </dev/null >>"$state/kbdint.log" 2>&1 9>&- &
  kbdint_starter=$!
}

wait_kbdint_server() {
  wait_for_pid_file "$run_dir/kbdint.pid" "keyboard-interactive server" "$state/kbdint.log" "$kbdint_starter"
}


has_switch() {
  [[ -f $switches_file ]] && grep -qxF "$1" "$switches_file"
}

check_switch() {
  local s
  for s in "${all_switches[@]}"; do [[ $1 == "$s" ]] && return 0; done
  die "unknown switch '$1' (known: ${all_switches[*]})"
}

restore_config_file() {
  if [[ -d $network_dir/config ]]; then rm -rf "$network_dir/config"; fi
  if [[ ! -e $network_dir/config ]]; then
    install -o "$uid" -g "$gid" -m 644 "$here/fixtures/config" "$network_dir/config"
  fi
}

apply_file_switch() {
  local switch=$1 on=$2
  case $switch:$on in
    config-missing:1) rm -rf "$network_dir/config" ;;
    config-unreadable:1)
      chown root:root "$network_dir/config"
      chmod 600 "$network_dir/config"
      ;;
    config-unreadable:0)
      chown "$uid:$gid" "$network_dir/config"
      chmod 644 "$network_dir/config"
      ;;
    config-directory:1)
      rm -rf "$network_dir/config"
      install -d -o "$uid" -g "$gid" -m 755 "$network_dir/config"
      ;;
    config-missing:0 | config-directory:0) restore_config_file ;;
    network-readonly:1) chown root:root "$network_dir" ;;
    network-readonly:0) chown "$uid:$gid" "$network_dir" ;;
  esac
}

cmd_set() {
  local switch=$1 on=$2
  check_switch "$switch"
  require_up
  touch "$switches_file"
  grep -vxF "$switch" "$switches_file" >"$switches_file.new" || true
  ((on)) && echo "$switch" >>"$switches_file.new"
  mv "$switches_file.new" "$switches_file"
  apply_file_switch "$switch" "$on"
  apply_password_a
  reload_sshd_a
}

cmd_fault() {
  require_up
  local action=${1:-}
  [[ -n $action ]] || die "usage: controller.sh fault ACTION PREFIX | fault clear"
  shift
  if [[ $action == clear ]]; then
    : >"$faults"
    : >"$log_dir/fault-matches"
    return
  fi
  local a known=0
  [[ $action != *@* || ${action#*@} =~ ^[1-9][0-9]*$ ]] || die "ACTION@N needs a whole number N from 1 on"
  for a in "${all_actions[@]}"; do [[ ${action%@*} == "$a" ]] && known=1; done
  ((known)) || die "unknown fault action '$action' (known: ${all_actions[*]})"
  local prefix="$*"
  [[ $prefix != *$'\t'* && $prefix != *$'\n'* ]] || die "a fault prefix cannot hold a tab or a line break"
  printf '%s\t%s\n' "$action" "$prefix" >>"$faults"
}

# Ends the commands still running on the controllers (a hung command would otherwise run
# into the next test), but not the servers: everything a server starts shares its mount
# namespace.
end_sessions() {
  local servers=() pid server victims=()
  for server in sshd-a sshd-b kbdint; do
    pid=$(pid_of "$server")
    [[ -n $pid ]] && servers+=("$pid")
  done
  for pid in $(ip netns pids "$ns"); do
    for server in "${servers[@]}"; do
      if [[ $pid != "$server" && /proc/$pid/ns/mnt -ef /proc/$server/ns/mnt ]]; then
        victims+=("$pid")
        break
      fi
    done
  done
  ((${#victims[@]} == 0)) || kill -KILL "${victims[@]}" 2>/dev/null || true
}

cmd_reset() {
  require_up
  end_sessions
  : >"$switches_file"
  : >"$faults"
  clear_logs
  seed_network_dir
  apply_password_a
  reload_sshd_a
}


cmd_up() {
  check_tools
  cmd_down
  # A controller that did not come up completely is taken down again.
  trap cmd_down EXIT
  mkdir -p "$state"
  chmod 755 "$base" "$state"
  mount -t tmpfs -o mode=0755 k31-controller "$state"
  mkdir -m 700 "$run_dir" "$keys"
  : >"$switches_file"

  ip netns add "$ns"
  ip -n "$ns" link set lo up
  # 127.0.0.4 swallows connection attempts; nothing leaves the namespace but loopback.
  in_ns nft -f - <<'EOF'
table inet k31_controller {
  chain input {
    type filter hook input priority 0; policy accept;
    ip daddr 127.0.0.4 tcp dport 22 drop
  }
  chain output {
    type filter hook output priority 0; policy accept;
    oifname != "lo" drop
  }
}
EOF

  ssh-keygen -q -t ecdsa -b 256 -m PEM -N '' -C controller-kbdint -f "$keys/host-kbdint"
  start_kbdint_server
  local keygens=()
  ssh-keygen -q -t ed25519 -N '' -C controller-a -f "$keys/host-a" &
  keygens+=($!)
  ssh-keygen -q -t ed25519 -N '' -C controller-a-changed -f "$keys/host-a-changed" &
  keygens+=($!)
  ssh-keygen -q -t ed25519 -N '' -C controller-b -f "$keys/host-b" &
  keygens+=($!)
  build_chroot
  (write_shadow_lines)
  wait "${keygens[@]}"
  # sshd refuses to start without its privilege separation directory.
  [[ -d /run/sshd ]] || mkdir -m 755 /run/sshd

  launch_sshd a &
  local launch_a=$!
  launch_sshd b &
  local launch_b=$!
  wait "$launch_a" || fail_start "sshd a" "$state/sshd-a.log"
  wait "$launch_b" || fail_start "sshd b" "$state/sshd-b.log"
  wait_for_pid_file "$run_dir/sshd-a.pid" "sshd a" "$state/sshd-a.log"
  wait_for_pid_file "$run_dir/sshd-b.pid" "sshd b" "$state/sshd-b.log"
  wait_kbdint_server
  trap - EXIT
  echo "test controller '$ns' is up: 127.0.0.1 (A), 127.0.0.2 (B), 127.0.0.3 refused, 127.0.0.4 silent," \
    "127.0.0.5 (keyboard-interactive, two prompts)"
}

# Every process in the namespace except this script and its callers.
kill_namespace_processes() {
  [[ -e /run/netns/$ns ]] || return 0
  local keep=" " pid=$$ key value
  while [[ $pid -gt 1 ]]; do
    keep+="$pid "
    value=1
    while read -r key value; do
      [[ $key == PPid: ]] && break
    done <"/proc/$pid/status" || true
    pid=$value
  done
  local victims=() i
  for pid in $(ip netns pids "$ns" 2>/dev/null); do
    [[ $keep == *" $pid "* ]] || victims+=("$pid")
  done
  ((${#victims[@]} == 0)) && return 0
  kill -KILL "${victims[@]}" 2>/dev/null || true
  for ((i = 0; i < 100; i++)); do
    any_running "${victims[@]}" || return 0
    sleep 0.02
  done
  echo "controller.sh: processes still in namespace $ns: ${victims[*]}" >&2
}

# A killed process counts as gone once only its exit status is left.
any_running() {
  local pid stat
  for pid in "$@"; do
    read -r stat 2>/dev/null <"/proc/$pid/stat" || continue
    stat=${stat##*) }
    [[ ${stat:0:1} == Z ]] || return 0
  done
  return 1
}

cmd_down() {
  kill_namespace_processes
  if [[ -e /run/netns/$ns ]]; then
    ip netns delete "$ns"
  fi
  if mountpoint -q "$state" 2>/dev/null; then
    umount --lazy "$state"
  fi
  if [[ -d $state ]]; then
    rmdir "$state" 2>/dev/null || rm -rf --one-file-system "$state"
  fi
}

cmd_status() {
  if is_up; then
    echo "up ($ns)"
  else
    echo "down ($ns)"
    return 1
  fi
}

cmd_path() {
  case ${1:-} in
    config) echo "$network_dir/config" ;;
    dns) echo "$network_dir/dns" ;;
    network-dir) echo "$network_dir" ;;
    command-log) echo "$log_dir/commands.log" ;;
    reboot-log) echo "$log_dir/reboot.log" ;;
    sshd-log) echo "$state/sshd-a.log" ;;
    sshd-log-b) echo "$state/sshd-b.log" ;;
    kbdint-log) echo "$state/kbdint.log" ;;
    chroot) echo "$root" ;;
    *) die "unknown path name '${1:-}' (known: config dns network-dir command-log reboot-log sshd-log sshd-log-b kbdint-log chroot)" ;;
  esac
}

with_lock() {
  mkdir -p "$base"
  exec 9>"$base/$ns.lock"
  flock 9
  "$@"
}

command=${1:-}
shift || true
case $command in
  up) with_lock cmd_up ;;
  down) with_lock cmd_down ;;
  reset) with_lock cmd_reset ;;
  set) [[ $# -eq 1 ]] || die "usage: controller.sh set SWITCH"; with_lock cmd_set "$1" 1 ;;
  unset) [[ $# -eq 1 ]] || die "usage: controller.sh unset SWITCH"; with_lock cmd_set "$1" 0 ;;
  fault) with_lock cmd_fault "$@" ;;
  path) cmd_path "$@" ;;
  account) printf 'K31_SSH_USER=%s\nK31_SSH_PASSWORD=%s\n' "$user" "$password" ;;
  status) cmd_status ;;
  *)
    sed -n '2,12s/^# \{0,1\}//p' "$0" >&2
    exit 2
    ;;
esac
