#!/usr/bin/env bash
# Runs a command with a limit that scales with how busy the machine is,
# for a test whose time is the machine's work (the install test compiles
# and links a dozen programs): a fixed limit on the clock is too short on a
# loaded machine and needlessly long on an idle one.
#
#   within_limit.sh SECONDS COMMAND [ARG...]
#
# SECONDS is the limit on an idle machine.  Every 5 s of the clock counts
# in full while the machine's load (the average of the last minute, from
# /proc/loadavg) is at most its cores, else in the share the cores have of
# the load: at a load of three times the cores, a second counts for a
# third.  The command runs in a process group of its own; once the limit is
# spent, the group is sent SIGTERM (and SIGKILL 10 s later), the time is
# said on the standard error and the status is 124.  Otherwise the status
# is the command's.  A TERM or INT sent here ends the group as well.
set -uo pipefail
[ $# -ge 2 ] || { echo "usage: $0 SECONDS COMMAND [ARG...]" >&2; exit 2; }
limit=$1
shift
step=5   # seconds of the clock between two looks at the load
grace=10 # seconds between SIGTERM and SIGKILL
cores=$(nproc 2>/dev/null || echo 1)
spent_mark=$(mktemp)  # written once the limit is spent

setsid "$@" &
group=$!  # setsid in a child that leads no group keeps its process id
trap 'kill -TERM -- "-$group" 2>/dev/null' TERM INT

# The watch: idle-machine seconds spent, in thousandths.
watch() {
  local spent=0 load share
  while sleep "$step" </dev/null >/dev/null 2>&1; do
    load=$(cut -d' ' -f1 /proc/loadavg 2>/dev/null || echo 0)
    share=$(awk -v l="$load" -v c="$cores" 'BEGIN { printf "%d", (l > c ? c / l : 1) * 1000 }')
    spent=$((spent + step * share))
    if [ "$spent" -ge $((limit * 1000)) ]; then
      echo "within_limit: $* given up: its limit of $limit s on an idle machine is spent" \
           "(load $load on $cores cores now)" >&2
      echo spent > "$spent_mark"
      kill -TERM -- "-$group" 2>/dev/null
      sleep "$grace" </dev/null >/dev/null 2>&1
      kill -KILL -- "-$group" 2>/dev/null
      return
    fi
  done
}
watch "$@" &
watcher=$!

status=0
# A trapped signal ends a wait early while the command still runs: wait
# again until it has ended.
while kill -0 "$group" 2>/dev/null; do
  wait "$group" && status=0 || status=$?
  [ "$status" -ne 127 ] || break  # no child of this shell (any more)
done
kill "$watcher" 2>/dev/null
wait "$watcher" 2>/dev/null
[ -s "$spent_mark" ] && status=124
rm -f "$spent_mark"
exit "$status"
