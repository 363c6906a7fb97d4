#!/bin/sh
# Plays a service executable. Its service name is the file's base name; the
# part after "svc-" says how it behaves once started:
#   ok       reports running, then stays alive
#   silent   never reports, stays alive
#   dies     writes 25 numbered lines and why it stops, then ends
#   pending  reports start-pending, says what it waits for and stays there
#   dropping reports start-pending with check point 5, then 2
# "/install /silent" registers it through $QEN_SC, as a real service
# registers itself with the service manager; pending, dropping and dies as
# services that report their own state, so the one that dies is never taken
# as running for staying alive a moment, however long a busy machine takes
# to bring it to its end.
name=$(basename "$0" .sh)
mode=${name#svc-}
case "$1" in
  /install)
    if [ "$mode" = pending ] || [ "$mode" = dropping ] || [ "$mode" = dies ]; then
      exec "$QEN_SC" create "$name" --display-name "Servicio $name" --reports-status -- "$0" run
    fi
    exec "$QEN_SC" create "$name" --display-name "Servicio $name" -- "$0" run
    ;;
  run) ;;
  *) echo "usage: $0 /install /silent | run" >&2; exit 2 ;;
esac
[ "$QEN_SERVICE_NAME" = "$name" ] || { echo "not started as $name" >&2; exit 3; }
case "$mode" in
  ok) "$QEN_SC" report "$name" running || exit 1; exec sleep 60 ;;
  silent) exec sleep 60 ;;
  dies)
    seq 1 25
    echo "Cannot listen on 127.0.0.1:212: Address already in use" >&2
    exit 1 ;;
  pending)
    echo "waiting for the database"
    "$QEN_SC" report "$name" start-pending --check-point 1 --wait-hint 200
    exec sleep 60 ;;
  dropping)
    "$QEN_SC" report "$name" start-pending --check-point 5 --wait-hint 200
    sleep 1
    "$QEN_SC" report "$name" start-pending --check-point 2 --wait-hint 200
    exec sleep 60 ;;
esac
