#!/usr/bin/env bash
# The Debian package of the build tree BUILD: made by CPack, its file list checked, its units
# verified, installed into a scratch root (dpkg-deb -x, then its maintainer scripts run against that
# root through DPKG_ROOT), where the installed controller runs headless, as the package's system
# user, with a kvrun service. Ends only the processes it started, by PID.
#   package.sh BUILD
set -euo pipefail
build=$1
tmp=$(mktemp -d)
chmod 755 "$tmp"  # the package's user reads the scratch root too
root="$tmp/root"
controller=""
service=""
end_started() {
  [ -n "$controller" ] && kill "$controller" 2>/dev/null && wait "$controller" 2>/dev/null
  controller=""
  # The service's kvrun: started by this test's controller, ended by its PID while it runs our copy.
  if [ -n "$service" ] && [ "$(readlink "/proc/$service/exe" 2>/dev/null)" = "$root/usr/bin/kvrun" ]; then
    kill "$service"
    for _ in $(seq 1 100); do kill -0 "$service" 2>/dev/null || break; sleep 0.1; done
  fi
  service=""
}
end() {
  end_started
  rm -rf "$tmp"
}
trap end EXIT
failures=0
check() {
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

(cd "$build" && cpack -G DEB --config CPackConfig.cmake -B "$tmp/out" > "$tmp/cpack.log") || { cat "$tmp/cpack.log"; exit 1; }
deb=$(ls "$tmp"/out/*.deb)
echo "package: $(basename "$deb")"

# What it holds: everything under /usr; the settings and the installation are made when it is configured.
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' > "$tmp/files"
for file in /usr/bin/kvctrl /usr/bin/kvctl /usr/bin/kvrun /usr/bin/kvlogv \
            /usr/lib/systemd/system/kvctrl.service /usr/lib/systemd/system/kvctrl.service.d/package.conf \
            /usr/lib/systemd/user/kvctrl.service \
            /usr/share/man/man1/kvctrl.1.gz /usr/share/man/man1/kvctl.1.gz /usr/share/man/man1/kvrun.1.gz \
            /usr/share/man/man1/kvlogv.1.gz /usr/share/doc/kvctrl/copyright /usr/share/doc/kvctrl/changelog.Debian.gz \
            /usr/share/doc/kvctrl/README.md /usr/share/doc/kvctrl/install.md /usr/share/doc/kvctrl/fields.md \
            /usr/share/doc/kvctrl/schedules.md; do
  check "the package holds $file" grep -qx "$file" "$tmp/files"
done
check "nothing outside /usr" test -z "$(grep -v '^/usr' "$tmp/files" | grep -vx '/')"
check "the package needs its libraries" bash -c "dpkg-deb -f '$deb' Depends | grep -q libqt6core6"
dpkg-deb -e "$deb" "$tmp/control"
for script in postinst prerm postrm; do check "the package has its $script" test -x "$tmp/control/$script"; done

# The scratch root: the package's files and the accounts files of a minimal system.
dpkg-deb -x "$deb" "$root"
mkdir -p "$root/etc" "$root/var/lib"
printf 'root:x:0:0:root:/root:/bin/bash\n' > "$root/etc/passwd"
printf 'root:x:0:\n' > "$root/etc/group"
printf 'root:*:19000:0:99999:7:::\n' > "$root/etc/shadow"
printf 'root:*::\n' > "$root/etc/gshadow"
host_accounts=$(cat /etc/passwd /etc/group | md5sum)
DPKG_ROOT="$root" "$tmp/control/postinst" configure
uid=$(awk -F: '$1 == "kvctrl" { print $3 }' "$root/etc/passwd")
gid=$(awk -F: '$1 == "kvctrl" { print $4 }' "$root/etc/passwd")
check "the system user is made" test -n "$uid"
check "... as a system account" test "${uid:-1000}" -lt 1000
check "... that cannot log in" bash -c "grep '^kvctrl:' '$root/etc/passwd' | grep -q nologin"
check "the host's accounts are untouched" test "$(cat /etc/passwd /etc/group | md5sum)" = "$host_accounts"
check "the settings are in /etc/kvctrl" grep -qx "RootPath=/var/lib/kvctrl" "$root/etc/kvctrl/ads.ini"
check "the installation is in /var/lib/kvctrl" test -s "$root/var/lib/kvctrl/system/shared/JOBCTRL.ADT"
check "... owned by the system user" test "$(stat -c %u:%g "$root/var/lib/kvctrl/system/shared/JOBCTRL.ADT")" = "$uid:$gid"
before=$(md5sum < "$root/etc/kvctrl/ads.ini")
DPKG_ROOT="$root" "$tmp/control/postinst" configure 6.00
check "configuring again keeps the settings and the user" test "$(md5sum < "$root/etc/kvctrl/ads.ini")" = "$before" -a \
  "$(grep -c '^kvctrl:' "$root/etc/passwd")" = 1

# The units as installed, the system unit with the package's drop-in, each naming the program of the
# scratch root (systemd-analyze looks for it); any remark fails.
verify() {  # verify KIND [--user]
  local units="$tmp/units/$1"; shift
  mkdir -p "$units" "$tmp/runtime"
  chmod 700 "$tmp/runtime"
  cp -r "$root/usr/lib/systemd/$(basename "$units")/." "$units/"
  sed -i "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" "$units/kvctrl.service"
  XDG_RUNTIME_DIR="$tmp/runtime" systemd-analyze verify --man=no "$@" "$units/kvctrl.service" > "$tmp/verify.out" 2>&1 &&
    ! grep -q . "$tmp/verify.out" || { cat "$tmp/verify.out"; false; }
}
check "the system unit and its drop-in pass systemd-analyze verify" verify system
check "the user unit passes systemd-analyze verify" verify user --user
check "the system unit runs the headless controller as kvctrl" bash -c \
  "grep -q '^ExecStart=/usr/bin/kvctrl /headless' '$root/usr/lib/systemd/system/kvctrl.service' && grep -qx 'User=kvctrl' '$root/usr/lib/systemd/system/kvctrl.service.d/package.conf'"

# The installed controller, as the system user, on the installed installation: a kvrun service starts.
as_user=(setpriv "--reuid=$uid" "--regid=$gid" --clear-groups env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM
         HOME="$root/var/lib/kvctrl" APPDATA="$root/var/lib/kvctrl/.config" XDG_RUNTIME_DIR="$root/var/lib/kvctrl"
         CORVELLO_ADS_INI="$root/etc/kvctrl/ads.ini")
# ads.ini names the root as the finished system sees it; here that system is the scratch root.
sed -i "s|^RootPath=/|RootPath=$root/|" "$root/etc/kvctrl/ads.ini"
"${as_user[@]}" "$root/usr/bin/kvctl" add WEB1 program=kvrun mode=automatic "params=-- sleep 600" > /dev/null
"${as_user[@]}" "$root/usr/bin/kvctrl" /headless 2> "$tmp/kvctrl.err" &
controller=$!
loaded=""
"${as_user[@]}" "$root/usr/bin/kvctl" wait WEB1 --state running --timeout 60 > /dev/null && loaded=yes
"${as_user[@]}" "$root/usr/bin/kvctl" status WEB1 --json > "$tmp/status.json" 2>/dev/null || true
service=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[0]["pid"])' "$tmp/status.json" 2>/dev/null || true)
check "the installed controller started WEB1" test -n "$loaded"
check "WEB1 is the installed kvrun" test "$(readlink "/proc/$service/exe" 2>/dev/null)" = "$root/usr/bin/kvrun"
check "... running as the system user" test "$(stat -c %u "/proc/$service" 2>/dev/null)" = "$uid"
check "the controller's log is in the installation" test -d "$root/var/lib/kvctrl/system/logs"
[ -n "$loaded" ] || { echo "== kvctrl's stderr"; cat "$tmp/kvctrl.err"; cat "$tmp/status.json" 2>/dev/null; }
end_started

# Purge takes the settings and the installation away.
DPKG_ROOT="$root" "$tmp/control/postrm" purge
check "purge removes the settings" test ! -e "$root/etc/kvctrl"
check "purge removes the installation" test ! -e "$root/var/lib/kvctrl"

if [ "$failures" -eq 0 ]; then echo "package: all checks passed"; else echo "package: $failures checks failed"; fi
[ "$failures" -eq 0 ]
