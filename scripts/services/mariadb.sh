#!/usr/bin/env bash
# Test MariaDB server: a private data folder under $QEN_TEST_RUNTIME, listening
# on 127.0.0.1 at a free port below the system's ephemeral ports (see
# free_port), with a test user whose password is made at
# random at every start (the tests read it from QEN_MYSQL_PASSWORD).
# The server's administrator accounts use socket authentication only: no
# account is reachable over TCP without the random password. Started by root,
# the server runs as the unprivileged "mysql" user (or "nobody"), which owns
# its data folder.
# "start" prints the export lines the tests read; "stop" shuts it down.
# The lines are also kept, readable by their owner only, in
# $QEN_TEST_RUNTIME/mariadb.env: a "start" on a runtime folder that holds
# them and the server's data starts that same server again, with its data,
# port and account (the demo of ./run.sh resumes so; the tests' runtime
# folder is new at every run).
# QEN_MARIADB_USER names the account and its database (default qen_test; the
# demo of ./run.sh uses its own). QEN_MARIADB_LOWER_CASE_TABLE_NAMES sets the
# server's lower_case_table_names (default 1: names compared whatever their
# case; 0, MariaDB's default on Linux, keeps "Tienda" and "tienda" apart).
# Also registers the MariaDB and SQLite ODBC drivers for unixODBC in a private
# odbcinst.ini (ODBCSYSINI), so the machine's /etc is never touched.
set -euo pipefail
runtime=${QEN_TEST_RUNTIME:?QEN_TEST_RUNTIME must be set}
dir=$runtime/mariadb
account=$runtime/mariadb.env
user=${QEN_MARIADB_USER:-qen_test}
database=$user
# Tries before giving up when another process takes the chosen port between
# its choice and the server's bind.
port_attempts=5

# A port free now, picked at random from [20000, 32000): below the range the
# system hands to outgoing connections and to servers bound to port 0 (32768
# and up by default), like the tests' FreeServicePort (tests/support/
# TestFiles.h). A port from that range could be taken by any connection
# while the server is stopped, and a resumed demo must get its port back.
free_port() {
  python3 - <<'PY'
import random, socket, sys
for _ in range(200):
    port = random.randrange(20000, 32000)
    with socket.socket() as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            continue
    print(port)
    sys.exit(0)
sys.exit("no free port between 20000 and 32000")
PY
}

random_password() {  # hexadecimal digits only: safe in SQL and shell quoting
  python3 -c 'import secrets; print(secrets.token_hex(16))'
}

odbc_driver() {  # first existing path of a driver library
  for f in "$@"; do [ -e "$f" ] && { echo "$f"; return; }; done
  echo "$1"
}

# The system user the server runs as, and the account the script administers
# it with over the socket (socket authentication: the OS user's own name).
server_user=$(id -un)
if [ "$(id -u)" = 0 ]; then
  if id mysql >/dev/null 2>&1; then server_user=mysql; else server_user=nobody; fi
fi
admin=$(id -un)

server_pid=
stop_server() {  # stops the server this script started, if any
  [ -n "$server_pid" ] || return 0
  kill "$server_pid" 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=
}

write_config() {  # $1: port
  cat > "$dir/my.cnf" <<CNF
[mariadbd]
datadir=$dir/data
socket=$dir/mariadb.sock
tmpdir=$dir/tmp
pid-file=$dir/mariadb.pid
bind-address=127.0.0.1
port=$1
lower_case_table_names=${QEN_MARIADB_LOWER_CASE_TABLE_NAMES:-1}
max_allowed_packet=512M
skip-name-resolve
log-error=$dir/error.log
innodb_buffer_pool_size=256M
innodb_flush_log_at_trx_commit=2
character-set-server=utf8mb4
collation-server=utf8mb4_general_ci
CNF
}

# Starts the server on port $1; succeeds once it answers on its socket, fails
# (with the server stopped) when it ends or does not answer in 30 s.
try_start() {
  write_config "$1"
  : > "$dir/error.log"
  [ "$server_user" = "$(id -un)" ] || chown "$server_user" "$dir/error.log"
  mariadbd --defaults-file="$dir/my.cnf" --user="$server_user" >"$dir/stdout.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 150); do
    kill -0 "$server_pid" 2>/dev/null || { wait "$server_pid" 2>/dev/null || true; server_pid=; return 1; }
    mariadb --socket="$dir/mariadb.sock" -u"$admin" -e 'SELECT 1' >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  stop_server
  return 1
}

prepare_folder() {
  # Temporary tables live in the server's own folder: the shared /tmp may be
  # cleaned under a running query.
  mkdir -p "$dir/tmp"
  if [ "$server_user" != "$(id -un)" ]; then
    # The unprivileged server must reach its folder: the runtime folder is
    # opened for traversal only, the server's own folder is its own.
    chmod o+x "$runtime"
    chown "$server_user" "$dir" "$dir/tmp"
  fi
}

# Starts the server an earlier start left in the runtime folder, on the
# port its account names (the clients were told that port), and prints the
# account's lines again.
restart() {
  local port
  port=$(sed -n 's/^export QEN_MYSQL_PORT=//p' "$account")
  [ -n "$port" ] || { echo "$account names no port" >&2; exit 1; }
  # A server of this folder whose starter was killed still runs: it goes
  # first, so that the data and the port are free.
  stop
  prepare_folder
  if ! try_start "$port"; then
    echo "mariadb did not start again on port $port, the port its clients were given; see $dir/error.log" >&2
    cat "$dir/error.log" >&2
    exit 1
  fi
  cat "$account"
}

start() {
  if [ -s "$account" ] && [ -d "$dir/data/mysql" ]; then
    restart
    return
  fi
  prepare_folder
  # Anything that fails from here on stops the server before exiting.
  trap 'stop_server' ERR
  write_config 0
  mariadb-install-db --defaults-file="$dir/my.cnf" --user="$server_user" \
    --auth-root-authentication-method=socket --auth-root-socket-user="$admin" \
    --skip-test-db >"$dir/install.log" 2>&1 || {
    echo "mariadb-install-db failed; see $dir/install.log" >&2; cat "$dir/install.log" >&2; exit 1; }

  local port started=0
  for _ in $(seq 1 "$port_attempts"); do
    port=$(free_port)
    if try_start "$port"; then started=1; break; fi
    # Only a port taken in the meantime is worth another try.
    grep -q -e "Address already in use" -e "Can't start server: Bind" "$dir/error.log" || break
  done
  if [ "$started" != 1 ]; then
    stop_server
    echo "mariadb did not start; see $dir/error.log" >&2; cat "$dir/error.log" >&2; exit 1
  fi

  local password
  password=$(random_password)
  # Administrator accounts answer on the socket only, to their own OS user;
  # none is left that a TCP client could use without a password.
  mariadb --socket="$dir/mariadb.sock" -u"$admin" <<SQL
DELETE FROM mysql.global_priv WHERE User = '' OR (User IN ('root', '$admin') AND Host <> 'localhost');
FLUSH PRIVILEGES;
CREATE DATABASE IF NOT EXISTS $database;
CREATE USER '$user'@'127.0.0.1' IDENTIFIED BY '$password';
CREATE USER '$user'@'localhost' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO '$user'@'127.0.0.1' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO '$user'@'localhost' WITH GRANT OPTION;
FLUSH PRIVILEGES;
SQL
  trap - ERR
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
  (umask 077 && {
    echo "export QEN_MYSQL_HOST=127.0.0.1"
    echo "export QEN_MYSQL_PORT=$port"
    echo "export QEN_MYSQL_USER=$user"
    echo "export QEN_MYSQL_PASSWORD='$password'"
    echo "export QEN_MYSQL_DATABASE=$database"
    echo "export QEN_MYSQL_SOCKET=$dir/mariadb.sock"
    # The tests' tear-down removes MariaDB's own leftovers from a database's
    # folder there (tests/support/MySqlEnv.h, DropTestDatabase).
    echo "export QEN_MYSQL_DATADIR=$dir/data"
    echo "export ODBCSYSINI=$odbc"
    echo "export ODBCINI=$odbc/odbc.ini"
  } > "$account")
  cat "$account"
}

stop() {
  [ -e "$dir/mariadb.pid" ] || return 0
  local pid
  pid=$(cat "$dir/mariadb.pid")
  # The file of a server that did not end cleanly may name another process
  # by now: only this folder's server is stopped.
  tr '\0' '\n' < "/proc/$pid/cmdline" 2>/dev/null | grep -qxF -- "--defaults-file=$dir/my.cnf" || return 0
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
