#!/usr/bin/env bash
# Installs what is missing, builds what it runs, starts the demo servers and the
# wizard pointed at them, and stops the servers when the wizard ends. ./run.sh
# --help says more.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)

usage() {
  cat <<EOF
usage: ./run.sh [--clean | --resume] [--root FOLDER]
       ./run.sh --settings FILE

Without --settings: starts on this machine, on loopback, a distribution
server (HTTPS, with a certificate authority of its own), a central server and
a store server over SQLite, a MariaDB server for the central engine's
database, and the wizard pointed at them. The distribution is already set in
the wizard; type the servers' addresses (and the MariaDB account) that this
script prints where a page asks for them. The servers stop when the
wizard ends; the services the wizard installed keep running (see them with
the qen-sc command this script prints).

Everything is written below one folder, the system root of the stand-ins
(default: $top/demo-root, or \$QEN_DEMO_ROOT, or --root FOLDER): Program
Files, the registry, the service table, the desktop, the downloads, the
wizard's copy and its log, and the servers' data (but for the MySQL
server's, when its system user cannot reach the folder: then it is in
/var/lib/qen-demo, see docs/demo.md). When the folder holds an
earlier run, ./run.sh asks, before it builds, whether to start clean or
resume it; --clean and --resume answer beforehand (without a terminal it
resumes). A resumed run brings back the same MySQL server, with its data,
port and account, so the central engine installed earlier still reaches its
database.

  --clean          stop the earlier run's services, remove its MySQL server
                   and empty the root first
  --resume         keep the earlier run's installation and MySQL server
  --root FOLDER    the system root (an absolute path or one below here)
  --settings FILE  run the wizard against a real distribution server
  -h, --help       this text

A real distribution server: start the wizard with a settings file of your own
(--settings FILE, or QEN_SETTINGS_FILE=FILE). It holds, under [Settings]:

  CipherKey           16 bytes of key material as 32 hexadecimal digits
  DistServerUserName  the server's user name, enciphered under CipherKey
  DistServerPassword  its password, enciphered under CipherKey
  DistServerURL       the server's base address: https://..., ending with /
  DistServerCAFile    a PEM file of the authorities to trust (empty: the
                      system's store)
  AccessToken         the token the services' INI files carry: 16
                      upper-case hexadecimal digits

The file must be readable by its owner only. The qen-settings tool makes it
from the user name and password (one line each on standard input):
  QEN_DIST_SERVER_URL=https://descargas.example/ \\
    build/app/qen-settings my-settings.ini < credentials
and add DistServerCAFile when the server's authority is not a public one.
Every key can also come from the environment: QEN_ + the key in upper case
with _ between its words (DistServerURL -> QEN_DIST_SERVER_URL). See
docs/security.md and docs/distribution-files.md.
EOF
}

# Only what this script runs is built before the wizard starts (./test.sh
# builds everything): the wizard, the command its services register
# through and the settings tool named above, and for the demo its servers
# (qen-demo, which brings the service program its archives hold).
wizard_targets=(qen-installer qen-sc qen-settings)
demo_targets=(qen-demo)

root=${QEN_DEMO_ROOT:-$top/demo-root}
mode=ask
settings=
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) usage; exit 0 ;;
    --clean) mode=clean ;;
    --resume) mode=resume ;;
    --root) [ $# -ge 2 ] || { usage >&2; exit 2; }; root=$2; shift ;;
    --settings) [ $# -ge 2 ] || { usage >&2; exit 2; }; settings=$2; shift ;;
    *) echo "run.sh: unknown argument: $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
case "$root" in /*) ;; *) root=$top/$root ;; esac

if [ -n "$settings" ]; then
  settings=$(cd "$(dirname "$settings")" && pwd)/$(basename "$settings")
  "$top/scripts/install-deps.sh"
  "$top/scripts/build.sh" "${wizard_targets[@]}"
  exec env QEN_SETTINGS_FILE="$settings" "$("$top/scripts/build-dir.sh")/app/qen-installer"
fi

# The question comes before the build, which can take long on a fresh clone;
# nothing is removed until the build has succeeded.
if [ -d "$root" ] && [ -n "$(ls -A "$root")" ]; then
  if [ ! -d "$root/Demo" ]; then
    echo "run.sh: $root is not empty and holds no earlier demo; choose another folder with --root" >&2
    exit 1
  fi
  if [ "$mode" = ask ]; then
    mode=resume
    if [ -t 0 ]; then
      read -r -p "The demo root $root holds an earlier run. Start clean (c) or resume it (r)? [r] " answer
      case "$answer" in c | C | clean) mode=clean ;; esac
    fi
  fi
else
  mode=new
fi

"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "${wizard_targets[@]}" "${demo_targets[@]}"
build=$("$top/scripts/build-dir.sh")

# The services an earlier run installed run from the root's Program Files;
# they are stopped before the root is emptied.
stop_installed_services() {
  local p exe
  for p in /proc/[0-9]*; do
    exe=$(readlink "$p/exe" 2>/dev/null) || continue
    case "$exe" in "$root"/*) kill "${p#/proc/}" 2>/dev/null || true ;; esac
  done
}

if [ "$mode" = clean ]; then
  stop_installed_services
  "$top/scripts/demo-mysql.sh" remove "$root"
  rm -rf "$root"
elif [ "$mode" = new ]; then
  # A new root gets a new MySQL server: one that an earlier root of the
  # same path left outside it (demo-mysql.sh) goes too.
  "$top/scripts/demo-mysql.sh" remove "$root"
fi
mkdir -p "$root/Wizard" "$root/Demo" "$root/Temp"

# The wizard runs from its own copy in the root, so its log, and the files it
# places beside itself, stay there too; so do the desktop's caches.
cp -f "$build/app/qen-installer" "$build/app/qen-sc" "$root/Wizard/"
export QEN_SYSTEM_ROOT=$root
export XDG_CONFIG_HOME=$root/Home/config XDG_DATA_HOME=$root/Home/data
export XDG_CACHE_HOME=$root/Home/cache XDG_STATE_HOME=$root/Home/state
export XDG_RUNTIME_DIR=$root/Home/runtime
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
export TMPDIR=$root/Temp

rm -f "$root/Demo/demo.env"
"$build/tests/fixtures/qen-demo" "$root" >"$root/Demo/demo.log" 2>&1 &
demo=$!
stop_servers() {
  kill "$demo" 2>/dev/null
  wait "$demo" 2>/dev/null || true
  "$top/scripts/demo-mysql.sh" stop "$root" || true
}
trap stop_servers EXIT
for _ in $(seq 600); do
  [ -e "$root/Demo/demo.env" ] && break
  if ! kill -0 "$demo" 2>/dev/null; then
    echo "run.sh: the demo servers did not start:" >&2
    cat "$root/Demo/demo.log" >&2
    exit 1
  fi
  sleep 0.1
done
# shellcheck disable=SC1091
. "$root/Demo/demo.env"

# The central engine's database needs a MySQL server: a private MariaDB on
# loopback, the same one (data, port and account) at every resumed run.
mysql=
if mysql_env=$("$top/scripts/demo-mysql.sh" start "$root" 2>"$root/Demo/mysql.log"); then
  mysql_port=$(sed -n 's/^export QEN_MYSQL_PORT=//p' <<<"$mysql_env")
  mysql_user=$(sed -n 's/^export QEN_MYSQL_USER=//p' <<<"$mysql_env")
  mysql_password=$(sed -n "s/^export QEN_MYSQL_PASSWORD='\(.*\)'$/\1/p" <<<"$mysql_env")
  mysql="127.0.0.1, port $mysql_port, user $mysql_user, password $mysql_password"
else
  echo "run.sh: the MySQL server did not start (see $root/Demo/mysql.log); the central engine's pages will find no database server" >&2
fi

cat <<EOF
Demo servers (they stop when the wizard ends):
  distribution server  $QEN_DEMO_DIST_URL (already set in the wizard)
  central server       127.0.0.1, port $QEN_DEMO_CENTRAL_PORT
  store server         127.0.0.1, port $QEN_DEMO_STORE_PORT
  MySQL server         ${mysql:-none} (engine "MySQL" of the central engine's database)
Everything is written below $root
Installed services:    QEN_SYSTEM_ROOT=$root $build/app/qen-sc list
EOF

cd "$root/Wizard"
status=0
./qen-installer || status=$?
exit "$status"
