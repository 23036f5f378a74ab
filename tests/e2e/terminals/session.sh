#!/bin/sh
# Runs pesalibra in the terminal this script is started in, and leaves behind
# what the test needs to judge how the terminal was found and given back:
#
#   session.sh [--query-modes] [--hold] DIR PROGRAM [ARGUMENT...]
#
#   DIR/session.pid                  this script's pid, written first: the
#                                    script, the program and the hold are in
#                                    its process group, which a test can end
#   DIR/stty-before, DIR/stty-after  the settings (stty -g) before and after
#   DIR/modes                        with --query-modes: the terminal's answers
#                                    to DECRQM for ?25 (cursor shown) and
#                                    ?1049 (alternate screen), asked after the
#                                    program has ended
#   DIR/status                       the program's exit status; written last,
#                                    so its presence means everything is there
#
# "before pesalibra" is printed on the normal screen before the program runs
# and "after pesalibra" once it has ended: a terminal that was given back its
# normal screen shows the two lines one under the other.
# With --hold the script then waits until the test ends the terminal, so the
# window stays open to be read back.
set -u

query_modes=no
hold=no
while [ $# -gt 0 ]; do
  case $1 in
    --query-modes) query_modes=yes; shift ;;
    --hold) hold=yes; shift ;;
    *) break ;;
  esac
done
dir=$1
shift

echo $$ >"$dir/session.pid"
stty -g >"$dir/stty-before"
printf 'before pesalibra\n'
"$@"
status=$?
stty -g >"$dir/stty-after"

if [ "$query_modes" = yes ]; then
  # The two answers are 9 and 11 bytes long; read them raw, one byte at a
  # time, giving up after a second without input.
  saved=$(stty -g)
  stty raw -echo min 0 time 10
  printf '\033[?25$p\033[?1049$p'
  dd bs=1 count=20 2>/dev/null >"$dir/modes"
  stty "$saved"
fi

printf 'after pesalibra\n'
echo "$status" >"$dir/status.partial"
mv "$dir/status.partial" "$dir/status"

if [ "$hold" = yes ]; then
  exec sleep 3600
fi
