#!/usr/bin/env bash
# A second test MariaDB server, for the tests that need two servers at once
# (store databases of the same name on two servers): mariadb.sh in a runtime
# folder of its own ($QEN_TEST_RUNTIME/second), with database names kept
# apart by case (lower_case_table_names=0, MariaDB's default on Linux).
# "start" prints its settings as QEN_MYSQL2_HOST, _PORT, _USER, _PASSWORD,
# _DATABASE, _SOCKET and _DATADIR; "stop" shuts it down.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runtime=${QEN_TEST_RUNTIME:?QEN_TEST_RUNTIME must be set}
second=$runtime/second
mkdir -p "$second"
# An unprivileged server must pass through the runtime folder to its own.
[ "$(id -u)" = 0 ] && chmod o+x "$runtime"
export QEN_TEST_RUNTIME=$second
export QEN_MARIADB_LOWER_CASE_TABLE_NAMES=0
case "${1:-}" in
  start)
    lines=$("$here/mariadb.sh" start)
    # Only the server's own settings: the ODBC registration is the first
    # server's.
    sed -n 's/^export QEN_MYSQL_/export QEN_MYSQL2_/p' <<<"$lines"
    ;;
  stop) "$here/mariadb.sh" stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
