#!/usr/bin/env bash
# kvctl init end to end, with the programs in one folder as a package installs them:
#   kvctl-init.sh KVCTRL KVRUN KVCTL KVLOGV
# A new installation runs a kvrun service under `kvctrl /headless` with no other step; init
# refuses an existing installation, a folder it cannot write and bad input; a controller without
# an installation names the command. Ends only the processes it started, by PID.
set -euo pipefail
tmp=$(mktemp -d)
controller=""
service=""
mounted=""
database=""
end() {
  [ -n "$controller" ] && kill "$controller" 2>/dev/null && wait "$controller" 2>/dev/null
  # The service's kvrun: started by this test's controller, ended by its PID while it runs our copy.
  if [ -n "$service" ] && [ "$(readlink "/proc/$service/exe" 2>/dev/null)" = "$tmp/inst/bin/kvrun" ]; then
    kill "$service"
    for _ in $(seq 1 100); do kill -0 "$service" 2>/dev/null || break; sleep 0.1; done
  fi
  [ -n "$mounted" ] && umount "$mounted"
  [ -n "$database" ] && psql "$server" -qAtc "DROP DATABASE IF EXISTS $database" >/dev/null 2>&1
  rm -rf "$tmp"
}
trap end EXIT
failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

mkdir -p "$tmp/programs" "$tmp/runtime"
chmod 700 "$tmp/runtime"
cp "$@" "$tmp/programs/"
export APPDATA="$tmp/appdata" XDG_RUNTIME_DIR="$tmp/runtime" CORVELLO_ADS_INI="$tmp/no-such-ads.ini"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
kvctl="$tmp/programs/kvctl"
root="$tmp/inst"

# No installation: the controller's halt names the command that makes one.
set +e
"$tmp/programs/kvctrl" /headless > "$tmp/halt.out" 2>&1
status=$?
set -e
check "a controller without ads.ini halts" test "$status" -ne 0
check "its message is the installation's" grep -q "Cannot locate the ADS.INI file" "$tmp/halt.out"
check "and names kvctl init" grep -q "kvctl init ROOT" "$tmp/halt.out"

# A new installation.
"$kvctl" init "$root" > "$tmp/init.out"
for file in bin/kvctrl bin/kvrun bin/kvctl bin/kvlogv bin/ads.ini bin/version.ini system/shared/system.ini \
            system/shared/JOBCTRL.ADT system/shared/SYS.ADT; do
  check "init made $file" test -s "$root/$file"
done
for folder in public system/users system/sites system/voice system/logs/errors system/web/FaxFiles system/web/files; do
  check "init made the folder $folder" test -d "$root/$folder"
done
check "ads.ini names the root" grep -qx "RootPath=$root" "$root/bin/ads.ini"
check "no RemoteADS marker for SQLite" test ! -e "$root/system/RemoteADS"
check "init prints how to run it" grep -q "kvctrl /headless" "$tmp/init.out"

# Refusals leave what is there as it was.
refused() {  # refused EXITCODE MESSAGE ARGUMENTS...
  local code=$1 message=$2; shift 2
  local got=0
  "$kvctl" init "$@" > "$tmp/refused.out" 2>&1 || got=$?
  [ "$got" -eq "$code" ] && grep -q -- "$message" "$tmp/refused.out"
}
before=$(cat "$root/bin/ads.ini" "$root/system/shared/system.ini" | md5sum)
check "an existing installation is refused" refused 1 "holds an installation already" "$root"
check "... and left as it was" test "$(cat "$root/bin/ads.ini" "$root/system/shared/system.ini" | md5sum)" = "$before"
touch "$tmp/a-file"
check "a root under a file is refused" refused 1 "Cannot make the folder" "$tmp/a-file/inst"
check "an unknown server type is refused" refused 2 "sqlite or postgres" "$tmp/other" --server-type oracle
check "postgres without a connection is refused" refused 2 "needs --connection" "$tmp/other" --server-type postgres
check "a password in the connection is refused" refused 2 "password file" "$tmp/other" --server-type postgres \
  --connection "host=db password=x"
check "bad input made nothing" test ! -e "$tmp/other"
# A read-only folder (root may write anywhere else): a read-only bind mount, where mounts are allowed.
mkdir -p "$tmp/ro"
if mount --bind "$tmp/ro" "$tmp/ro" 2>/dev/null; then
  mounted="$tmp/ro"
  if mount -o remount,bind,ro "$tmp/ro" 2>/dev/null; then
    check "a read-only folder is refused" refused 1 "Cannot" "$tmp/ro/inst"
  else
    echo "skipped: a read-only remount is not allowed here"
  fi
else
  echo "skipped: bind mounts are not allowed here"
fi
check "--help names every choice" bash -c "'$kvctl' init --help | grep -q -- '--server-type sqlite' && '$kvctl' init --help | grep -q -- '--config FOLDER'"

# Settings apart from the programs: nothing lands beside them.
"$kvctl" init "$tmp/inst2/" --config "$tmp/etc" > /dev/null  # a trailing "/" names the same folder
check "--config puts ads.ini there" grep -qx "RootPath=$tmp/inst2" "$tmp/etc/ads.ini"
check "--config copies no program" test ! -e "$tmp/inst2/bin"
check "nothing lands beside the programs" test "$(ls "$tmp/programs" | sort | tr '\n' ' ')" = "kvctl kvctrl kvlogv kvrun "

# A server installation: the tables are made on the PostgreSQL server of the tests, in a database of
# this test's own (installations that share a database share its tables).
server="host=${KV_TEST_PG_FOLDER:-/nonexistent} user=kv dbname=postgres"
if [ -n "${KV_TEST_PG_FOLDER:-}" ] && psql "$server" -qAtc "SELECT 1" >/dev/null 2>&1; then
  database="kvinit_$$"
  psql "$server" -qAtc "CREATE DATABASE $database" >/dev/null
  connection="host=$KV_TEST_PG_FOLDER user=kv dbname=$database"
  "$kvctl" init "$tmp/pg" --server-type postgres --connection "$connection" > /dev/null
  check "a server installation has its marker" test -e "$tmp/pg/system/RemoteADS"
  check "... and its connection in ads.ini" grep -qx "PostgresConnection=$connection" "$tmp/pg/bin/ads.ini"
  check "... and its tables on the server" test "$(psql "$connection" -qAtc \
    "SELECT count(*) FROM information_schema.tables WHERE table_schema = 'system/shared' AND table_name IN ('JOBCTRL', 'SYS')")" = 2
  check "... not in files" test ! -e "$tmp/pg/system/shared/JOBCTRL.ADT"
  "$tmp/pg/bin/kvctl" add PG1 program=kvrun "params=-- true" > /dev/null
  check "its programs use those tables" test "$(psql "$connection" -qAtc \
    "SELECT count(*) FROM \"system/shared\".\"JOBCTRL\" WHERE \"CODE\" = 'PG1'")" = 1
else
  echo "skipped: no PostgreSQL server for the tests"
fi

# The new installation runs a kvrun service under the headless controller, with no other step.
unset CORVELLO_ADS_INI
"$root/bin/kvctl" add WEB1 program=kvrun mode=automatic "params=-- sleep 600" > /dev/null
"$root/bin/kvctrl" /headless 2> "$tmp/kvctrl.err" &
controller=$!
loaded=""
"$root/bin/kvctl" wait WEB1 --state running --timeout 60 > /dev/null && loaded=yes
"$root/bin/kvctl" status WEB1 --json > "$tmp/status.json" 2>/dev/null || true
service=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[0]["pid"])' "$tmp/status.json" 2>/dev/null || true)
check "the controller started WEB1" test -n "$loaded"
check "WEB1 runs the installation's kvrun" test "$(readlink "/proc/$service/exe" 2>/dev/null)" = "$root/bin/kvrun"
check "the controller logs in the installation" test -d "$root/system/logs"
check "nothing was made beside the installation's bin" test ! -e "$tmp/system"
[ -n "$loaded" ] || { echo "== kvctrl's stderr"; cat "$tmp/kvctrl.err"; cat "$tmp/status.json" 2>/dev/null; }

if [ "$failures" -eq 0 ]; then echo "kvctl init: all checks passed"; else echo "kvctl init: $failures checks failed"; fi
[ "$failures" -eq 0 ]
