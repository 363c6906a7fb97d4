#!/usr/bin/env bash
# Checks ./run.sh on a virtual display: the wizard's window appears, closing
# it (and answering "Sí" to the question) ends ./run.sh with status 0, and the
# demo servers are gone afterwards; a second run without a terminal resumes
# the first, with the same MySQL server. Uses a root of its own, removed at
# the end.
#   scripts/run-smoke.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
command -v xdotool >/dev/null || apt-get install -y xdotool >/dev/null

root=$(mktemp -d /tmp/qen-run-smoke.XXXXXX)
log=$root.log
cleanup() { "$top/scripts/demo-mysql.sh" remove "$root" || true; rm -rf "$root" "$log"; }
trap cleanup EXIT

fail() {
  echo "run-smoke: $*" >&2
  cat "$log" >&2
  exit 1
}

# Runs ./run.sh with the given flags (none: the choice for an earlier run
# is left to it) inside a virtual display, closes the wizard and checks the
# servers are gone. The script runs inside the display xvfb-run starts, so
# its variables are its own (hence the single quotes).
smoke() {
# shellcheck disable=SC2016
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  set -u
  "$1/run.sh" --root "$2" ${3:+"$3"} </dev/null &
  run=$!
  window=
  for _ in $(seq 1800); do
    window=$(xdotool search --name "^Instalador QEN$" 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    kill -0 "$run" 2>/dev/null || { echo "run.sh ended before the window appeared"; exit 1; }
    sleep 0.2
  done
  [ -n "$window" ] || { echo "no window"; kill "$run"; exit 1; }
  echo "window $window appeared"
  ports=$(. "$2/Demo/demo.env"; echo "$QEN_DEMO_CENTRAL_PORT $QEN_DEMO_STORE_PORT")
  # The MySQL server for the central engine answers to the account run.sh
  # printed (its lines are in this script'"'"'s own output, the log).
  mysql=$(sed -n "s/^  MySQL server *127.0.0.1, port \([0-9]*\), user \([a-z_]*\), password \([0-9a-f]*\) .*/\1 \2 \3/p" "$4")
  if [ -n "$mysql" ]; then
    set -- "$@" $mysql
    mariadb -h 127.0.0.1 -P "$5" -u "$6" -p"$7" "$6" -e "SELECT 1" >/dev/null && echo "the MySQL server answered"
    ports="$ports $5"
  fi
  # "&Cancelar" (Alt+C) closes the window; the question that follows is
  # answered with Enter ("Sí" is its default button). No window manager
  # runs, so the keys go to the window that has the input focus.
  sleep 2
  xdotool windowfocus --sync "$window" key alt+c
  for _ in $(seq 50); do
    sleep 0.3
    kill -0 "$run" 2>/dev/null || break
    box=$(xdotool search --onlyvisible --name "." 2>/dev/null | grep -v "^$window$" | tail -n 1)
    [ -n "$box" ] && xdotool windowfocus --sync "$box" key Return 2>/dev/null
  done
  status=0
  wait "$run" || status=$?
  echo "run.sh ended with status $status"
  for port in $ports; do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "port $port still open"; exit 1; fi
  done
  exit "$status"
' smoke "$top" "$root" "${1:-}" "$log" >"$log" 2>&1 || fail "failed"
grep -q "appeared" "$log" || fail "the window did not appear"
grep -q "the MySQL server answered" "$log" || fail "the MySQL server for the central engine did not answer"
# The desktop libraries find every folder they need below the root.
if grep -q "QStandardPaths" "$log"; then fail "the wizard complained about its folders"; fi
grep -E "^(window|run.sh ended|Demo servers|  [a-zA-Z]+ server|the MySQL)" "$log"
}

mysql_line() { grep "^  MySQL server" "$log"; }
smoke --clean
first_mysql=$(mysql_line)
# A second run without a terminal resumes the first: what it left stays, and
# the MySQL server comes back on the same port with the same account.
touch "$root/Desktop-marker"
smoke
[ -e "$root/Desktop-marker" ] || fail "the second run did not resume the first"
[ "$(mysql_line)" = "$first_mysql" ] || fail "the second run's MySQL server is not the first's: $first_mysql"
echo "run-smoke: the wizard's window appeared and ./run.sh ended cleanly"
