#!/bin/sh
# kestrix-cli trust-host against a real sshd on 127.0.0.1 with a host key of
# its own: the key is shown, trusted only with its fingerprint, written as
# ssh itself reads it, and a changed key is refused and never written over.
# No account logs on (the key is looked at before any logon), so no user is
# needed; without sshd the test says so and is skipped.
set -u
CLI=${KESTRIX_CLI:?KESTRIX_CLI names the program}
SSHD=/usr/sbin/sshd
if [ ! -x "$SSHD" ]; then
    echo "skipped: $SSHD is missing (openssh-server, see scripts/install-deps.sh)"
    exit 0
fi
T=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$T"
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$T/config"
unset KESTRIX_WORKSPACE
. "$(dirname "$0")/shell_check.sh"
[ "$(id -u)" = 0 ] && mkdir -p /run/sshd

port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
start_sshd() {  # a fresh host key, then sshd on $port
    rm -f "$T/host_key" "$T/host_key.pub"
    ssh-keygen -q -t ed25519 -N '' -f "$T/host_key"
    fingerprint=$(ssh-keygen -l -E sha256 -f "$T/host_key.pub" | cut -d' ' -f2)
    cat > "$T/sshd_config" <<CONF
Port $port
ListenAddress 127.0.0.1
HostKey $T/host_key
PidFile $T/sshd.pid
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
LogLevel ERROR
CONF
    "$SSHD" -D -E "$T/sshd.log" -f "$T/sshd_config" &
    pid=$!
    for _ in $(seq 100); do
        /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null && return 0
        sleep 0.05
    done
    echo "sshd did not start:"; cat "$T/sshd.log"; exit 1
}
stop_sshd() { kill "$pid"; wait "$pid" 2>/dev/null; pid=; }

W="$T/ws"
mkdir -p "$W/data"
K="$W/known_hosts"
start_sshd
old=$fingerprint

out=$("$CLI" --workspace "$W" trust-host "127.0.0.1:$port")
check "shown, not trusted: exit 1" 1 $?
check "shown with the fingerprint ssh-keygen prints and the command that trusts it" \
      "127.0.0.1:$port shows ssh-ed25519 $fingerprint|Not trusted yet. If that is the server's key, trust it with:|  kestrix-cli trust-host 127.0.0.1:$port $fingerprint|" \
      "$(echo "$out" | tr '\n' '|')"
check "nothing written by looking" no "$([ -e "$K" ] && echo yes || echo no)"

err=$("$CLI" --workspace "$W" trust-host "127.0.0.1:$port" SHA256:notthekey 2>&1 >/dev/null)
check "a wrong fingerprint: exit 1" 1 $?
case $err in *"is ssh-ed25519 $fingerprint, not SHA256:notthekey. Nothing was trusted."*) r=said ;; *) r="$err" ;; esac
check "a wrong fingerprint is said" said "$r"
check "nothing written for a wrong fingerprint" no "$([ -e "$K" ] && echo yes || echo no)"

out=$("$CLI" --workspace "$W" trust-host "sftp://127.0.0.1:$port" "$fingerprint")
check "trusted with its fingerprint" 0 $?
check "trusted: said" "Trusted the host key of 127.0.0.1:$port (ssh-ed25519 $fingerprint) in ${W}/known_hosts." "$out"
# ssh's own tools find the line under the server's name and port.
found=$(ssh-keygen -l -F "[127.0.0.1]:$port" -f "$K" 2>/dev/null | grep -c "$fingerprint")
check "ssh-keygen -F finds the trusted key" 1 "$found"
out=$("$CLI" --workspace "$W" trust-host "127.0.0.1:$port")
check "already trusted: exit 0" 0 $?
check "already trusted: said" "127.0.0.1:$port shows ssh-ed25519 $fingerprint|It is already trusted.|" \
      "$(echo "$out" | tr '\n' '|')"

before=$(cat "$K")
stop_sshd
start_sshd
err=$("$CLI" --workspace "$W" trust-host "127.0.0.1:$port" "$fingerprint" 2>&1 >/dev/null)
check "a changed key, even confirmed: exit 1" 1 $?
case $err in *"HAS CHANGED"*"$fingerprint"*"$old"*) r=said ;; *) r="$err" ;; esac
check "a changed key is said with both fingerprints" said "$r"
check "the trusted key stays" "$before" "$(cat "$K")"

"$CLI" --workspace "$W" trust-host "127.0.0.1:99999" >/dev/null 2>&1
check "a bad port is a usage error" 64 $?

[ "$fails" -eq 0 ]
