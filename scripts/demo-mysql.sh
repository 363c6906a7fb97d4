#!/usr/bin/env bash
# The MariaDB server of the demo of ./run.sh, for the central engine's
# database, kept with the demo's root:
#
#   scripts/demo-mysql.sh start ROOT    starts it and prints its export lines
#                                       (QEN_MYSQL_PORT, QEN_MYSQL_USER, ...)
#   scripts/demo-mysql.sh stop ROOT     stops it; everything stays
#   scripts/demo-mysql.sh remove ROOT   stops it and removes its data and account
#
# The first start makes a new server (scripts/services/mariadb.sh: a free
# port, the account qen_demo with a new password); every later start brings
# back the same server, data, port and account, which the installed central
# engine's INI files name. Its folder holds the data and, readable by its
# owner only, the account (mariadb.env): ROOT/Demo/mysql, or, when the
# server's own system user cannot reach that (started by root, the server
# runs as "mysql", and a root below /root is closed to it),
# /var/lib/qen-demo/<the root's path hashed>.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mariadb=$top/scripts/services/mariadb.sh
# Where a server that cannot reach its root keeps its folder.
outside_base=/var/lib/qen-demo
# Tries at making the server's folder while other demos' removes take
# $outside_base away.
make_attempts=5

[ $# = 2 ] || { echo "usage: $0 start|stop|remove ROOT" >&2; exit 2; }
command=$1
root=$(realpath -m "$2")
below=$root/Demo/mysql
outside=$outside_base/$(printf '%s' "$root" | sha256sum | cut -c1-16)

# Whether the server's system user can go down to $1: the user running this
# script can; started by root, the server runs as another user, which needs
# every folder on the way to let others through.
reachable() {
  [ "$(id -u)" = 0 ] || return 0
  local folder=$1
  while [ "$folder" != / ]; do
    [[ $(stat -c %A "$folder") == *[xt] ]] || return 1
    folder=$(dirname "$folder")
  done
}

# The folder an earlier start left its account in, if any.
existing() {
  local f
  for f in "$below" "$outside"; do
    [ -s "$f/mariadb.env" ] && { echo "$f"; return; }
  done
  return 0
}

server() {  # $1: mariadb.sh's command, $2: the folder
  QEN_TEST_RUNTIME=$2 QEN_MARIADB_USER=qen_demo "$mariadb" "$1"
}

case "$command" in
  start)
    folder=$(existing)
    if [ -z "$folder" ]; then
      mkdir -p "$root/Demo"
      folder=$below
      reachable "$root/Demo" || folder=$outside
      # What a start that failed half-way left goes: this start is the first.
      rm -rf "$folder"
      # The demos of other roots share $outside_base, and their remove takes
      # it away once it is empty, also between its making and this folder's
      # in it: it is made again. Holding this folder, it stays.
      tries=$make_attempts
      until mkdir -p "$folder" 2>/dev/null; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || { mkdir -p "$folder"; exit 1; }  # says why
      done
      [ "$folder" = "$below" ] || chmod 0755 "$outside_base"
    fi
    server start "$folder"
    ;;
  stop)
    folder=$(existing)
    [ -z "$folder" ] || server stop "$folder"
    ;;
  remove)
    for folder in "$below" "$outside"; do
      [ -d "$folder" ] || continue
      server stop "$folder"
      rm -rf "$folder"
    done
    rmdir "$outside_base" 2>/dev/null || true
    ;;
  *) echo "usage: $0 start|stop|remove ROOT" >&2; exit 2 ;;
esac
