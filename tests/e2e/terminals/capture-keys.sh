#!/bin/sh
# Captures the bytes a terminal emulator sends for each key, as a program in
# it reads them: the terminal runs under an X server of its own (Xvfb), a
# small raw-mode logger runs in it, and xdotool presses one key at a time.
#
#   capture-keys.sh TERMINAL OUT [KEY...]
#
# TERMINAL is one of st urxvt mlterm lxterminal kitty alacritty konsole
# xterm; KEY are xdotool key names (default: the list below). OUT gets one
# line per key:
#
#   <xdotool key name> <TAB> <bytes in hexadecimal, space-separated>
#
# or "(none)" when nothing arrived within a second (the terminal kept the
# key). Lines starting with # are comments. Bytes of one key that come in
# several reads are joined. Needs Xvfb, xdotool and the terminal.
set -eu

terminal=$1
out=$2
shift 2
if [ $# -eq 0 ]; then
  set -- \
    m a r i o s 0 1 4 5 7 Escape Up Down Left Right Home End Insert Delete Prior Next \
    Tab shift+Tab BackSpace Return KP_Begin KP_Home KP_Up KP_5 KP_Enter KP_Delete \
    F1 F2 F3 F4 F5 F6 F7 F8 F9 F12 \
    shift+F1 ctrl+F1 alt+F1 shift+F5 ctrl+F5 alt+F9 \
    shift+Up ctrl+Up alt+Up shift+Left ctrl+Left alt+Left \
    shift+Home ctrl+Home alt+Home shift+End ctrl+End alt+End \
    shift+Insert ctrl+Insert alt+Insert shift+Delete ctrl+Delete alt+Delete \
    ctrl+Prior ctrl+Next alt+Prior \
    alt+a alt+m alt+1 alt+grave alt+shift+Tab ctrl+a ctrl+c ctrl+z ctrl+backslash ctrl+space \
    F11 F10
fi

work=$(mktemp -d)
pids=
cleanup() {
  for pid in $pids; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# The logger: raw mode, one line of hexadecimal per read.
cat >"$work/logger.sh" <<'EOF'
stty raw -echo min 1 time 0
: >"$1.ready"
while :; do
  dd bs=256 count=1 2>/dev/null | od -An -v -tx1 | tr -s ' \n' '  '
  echo
done >>"$1"
EOF

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids="$pids $!"
exec 3>&-
i=0
while [ ! -s "$work/display" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
DISPLAY=:$(tr -d '\n' <"$work/display")
export DISPLAY

# Configuration, cache and state of the terminal's own, left in the work directory.
for name in XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_STATE_HOME XDG_RUNTIME_DIR; do
  mkdir -p "$work/$name"
  export "$name=$work/$name"
done
chmod 700 "$work/XDG_RUNTIME_DIR"

raw=$work/raw
run="sh $work/logger.sh $raw"
# What the terminal says goes to its log; this script's own messages to descriptor 4.
exec 4>&2 >/dev/null 2>"$work/terminal.log"
case $terminal in
  st) stterm -g 80x43 -e sh -c "$run" & ;;
  urxvt) urxvt -geometry 80x43 -e sh -c "$run" & ;;
  mlterm) mlterm -g 80x43 -e sh -c "$run" & ;;
  lxterminal) lxterminal --no-remote --geometry=80x43 -e "$run" & ;;
  kitty) LIBGL_ALWAYS_SOFTWARE=1 kitty -o initial_window_width=80c -o initial_window_height=43c sh -c "$run" & ;;
  alacritty) LIBGL_ALWAYS_SOFTWARE=1 alacritty -o window.dimensions.columns=80 -o window.dimensions.lines=43 \
    -e sh -c "$run" & ;;
  konsole) konsole --nofork -p TerminalColumns=80 -p TerminalRows=43 -e sh -c "$run" & ;;
  xterm) xterm -geometry 80x43 -e sh -c "$run" & ;;
  *) echo "unknown terminal $terminal" >&4; exit 2 ;;
esac
pids="$pids $!"

i=0
while [ ! -e "$raw.ready" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
[ -e "$raw.ready" ] || { echo "$terminal did not start:" >&4; cat "$work/terminal.log" >&4; exit 1; }
# Keys go to the window under the pointer (there is no window manager).
xdotool mousemove 200 200
# alacritty reads the modifiers only in the window that has the input focus.
if [ "$terminal" = alacritty ]; then
  xdotool windowfocus "$(xdotool getmouselocation --shell | sed -n 's/^WINDOW=//p')"
fi

{
  case $terminal in
    st) package=stterm ;; urxvt) package=rxvt-unicode ;; *) package=$terminal ;;
  esac
  echo "# $terminal ($(dpkg-query -W -f '${Package} ${Version}' "$package" 2>/dev/null || echo "version unknown")):"
  echo "# bytes read in raw mode for each xdotool key, no window manager, default settings (capture-keys.sh)"
  for key in "$@"; do
    before=$(wc -l <"$raw")
    case $key in
      *+*)
        # Modifiers held down first, a moment before the key: some terminals
        # (alacritty) take the modifier state from the modifiers' own events.
        modifiers=${key%+*}
        xdotool keydown $(echo "$modifiers" | tr '+' ' ')
        sleep 0.1
        xdotool key "${key##*+}"
        xdotool keyup $(echo "$modifiers" | tr '+' ' ')
        ;;
      *) xdotool key "$key" ;;
    esac
    # Wait for a first read, then a moment more for the rest of the key.
    i=0
    while [ "$(wc -l <"$raw")" -eq "$before" ] && [ $i -lt 20 ]; do sleep 0.05; i=$((i + 1)); done
    sleep 0.15
    bytes=$(tail -n +"$((before + 1))" "$raw" | tr -s '\n ' '  ' | sed 's/^ *//; s/ *$//')
    printf '%s\t%s\n' "$key" "${bytes:-(none)}"
  done
} >"$out"
