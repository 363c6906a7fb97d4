#!/usr/bin/env bash
# Test MariaDB server: a private data folder under $QEN_TEST_RUNTIME, listening
# on 127.0.0.1 at a free high port, with a password-protected test user.
# "start" prints the export lines the tests read; "stop" shuts it down.
# Also registers the MariaDB and SQLite ODBC drivers for unixODBC in a private
# odbcinst.ini (ODBCSYSINI), so the machine's /etc is never touched.
set -euo pipefail
runtime=${QEN_TEST_RUNTIME:?QEN_TEST_RUNTIME must be set}
dir=$runtime/mariadb
user=qen_test
password=qen-Test.pw1
database=qen_test

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

odbc_driver() {  # first existing path of a driver library
  for f in "$@"; do [ -e "$f" ] && { echo "$f"; return; }; done
  echo "$1"
}

start() {
  mkdir -p "$dir"
  local port
  port=$(free_port)
  local as_user=()
  [ "$(id -u)" = 0 ] && as_user=(--user=root)
  cat > "$dir/my.cnf" <<CNF
[mariadbd]
datadir=$dir/data
socket=$dir/mariadb.sock
pid-file=$dir/mariadb.pid
bind-address=127.0.0.1
port=$port
lower_case_table_names=1
max_allowed_packet=512M
skip-name-resolve
log-error=$dir/error.log
innodb_buffer_pool_size=256M
innodb_flush_log_at_trx_commit=2
character-set-server=utf8mb4
collation-server=utf8mb4_general_ci
CNF
  mariadb-install-db --defaults-file="$dir/my.cnf" "${as_user[@]}" --auth-root-authentication-method=normal \
    --skip-test-db >"$dir/install.log" 2>&1
  mariadbd --defaults-file="$dir/my.cnf" "${as_user[@]}" >"$dir/stdout.log" 2>&1 &
  for _ in $(seq 1 150); do
    mariadb-admin --socket="$dir/mariadb.sock" -uroot ping >/dev/null 2>&1 && break
    sleep 0.2
  done
  # root has no password, but only this private socket and loopback reach it.
  mariadb-admin --socket="$dir/mariadb.sock" -uroot ping >/dev/null 2>&1 || {
    echo "mariadb did not start; see $dir/error.log" >&2; cat "$dir/error.log" >&2; exit 1; }
  mariadb --socket="$dir/mariadb.sock" -uroot <<SQL
CREATE DATABASE IF NOT EXISTS $database;
CREATE USER '$user'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE USER '$user'@'localhost' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO '$user'@'127.0.0.1' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO '$user'@'localhost' WITH GRANT OPTION;
FLUSH PRIVILEGES;
SQL
  local odbc=$runtime/odbc
  mkdir -p "$odbc"
  cat > "$odbc/odbcinst.ini" <<INI
[MariaDB Unicode]
Description=MariaDB Connector/ODBC
Driver=$(odbc_driver /usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so /usr/lib/$(uname -m)-linux-gnu/odbc/libmaodbc.so)
Threading=0

[SQLite3]
Description=SQLite3 ODBC Driver
Driver=$(odbc_driver /usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so /usr/lib/$(uname -m)-linux-gnu/odbc/libsqlite3odbc.so)

[FreeTDS]
Description=FreeTDS
Driver=$(odbc_driver /usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so /usr/lib/$(uname -m)-linux-gnu/odbc/libtdsodbc.so)
INI
  : > "$odbc/odbc.ini"
  echo "export QEN_MYSQL_HOST=127.0.0.1"
  echo "export QEN_MYSQL_PORT=$port"
  echo "export QEN_MYSQL_USER=$user"
  echo "export QEN_MYSQL_PASSWORD='$password'"
  echo "export QEN_MYSQL_DATABASE=$database"
  echo "export QEN_MYSQL_SOCKET=$dir/mariadb.sock"
  echo "export ODBCSYSINI=$odbc"
  echo "export ODBCINI=$odbc/odbc.ini"
}

stop() {
  [ -e "$dir/mariadb.pid" ] || return 0
  local pid
  pid=$(cat "$dir/mariadb.pid")
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
