#!/usr/bin/env bash
# A throw-away PostgreSQL 15 server for the highscore server's tests, in a folder of its own on 127.0.0.1.
#   test-postgresql.sh start DIR   initdb + start on a free port; prints the postgresql:// URI to use
#   test-postgresql.sh stop DIR    stops it and removes DIR
# As root (CI), the server runs as the postgres user, which initdb requires.
set -euo pipefail
action="$1"
dir="$2"
bin=/usr/lib/postgresql/15/bin
as_owner=()
if [ "$(id -u)" -eq 0 ]; then as_owner=(runuser -u postgres --); fi

case "$action" in
start)
  mkdir -p "$dir"
  if [ ${#as_owner[@]} -gt 0 ]; then chown postgres "$dir"; fi
  "${as_owner[@]}" "$bin/initdb" -D "$dir/data" -A trust -U velmora > "$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; exit 1; }
  # A free port below the ephemeral range (an outgoing connection may hold one there); tried again on
  # another port when it is taken all the same.
  started=""
  for _ in $(seq 10); do
    port=$((20000 + RANDOM % 12000))
    if (exec 3<> "/dev/tcp/127.0.0.1/$port") 2> /dev/null; then continue; fi
    if "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -w -l "$dir/log" \
      -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c max_connections=200" start > /dev/null 2>&1; then
      started=yes
      break
    fi
  done
  if [ -z "$started" ]; then cat "$dir/log" >&2; exit 1; fi
  "${as_owner[@]}" "$bin/createdb" -h 127.0.0.1 -p "$port" -U velmora velmora
  echo "postgresql://velmora@127.0.0.1:$port/velmora"
  ;;
stop)
  if [ -d "$dir/data" ]; then
    "${as_owner[@]}" "$bin/pg_ctl" -D "$dir/data" -m fast -w stop > /dev/null || true
  fi
  rm -rf "$dir"
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
