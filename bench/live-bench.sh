# What bench/cpu-vs-ffplay and bench/splices-vs-ffplay share: the client
# under Xvfb on a display of its own, a PulseAudio daemon of its own whose null
# sinks the players really play into, ostrelsim serving the stream, the
# client driven with xdotool (Connect, then the channel 1 button of the sound
# page), ffplay on the same stream, and the streams themselves. Sourced;
# the sourcing script sets `here` (the source tree) and `build`, and calls
# bench_setup, then bench_start_display and bench_start_pulse.

# Where the controls are, in pixels from the main window's top left corner
# (no window manager, so no frame). The window has a fixed size; Connect
# (sButton1) sits in the bar above the status bar, right of the device list;
# the channel 1 button (sBitBtn1) is the first of the row on the sound page.
# Both are checked by their effect on the simulator, so a layout change
# fails loudly instead of measuring an idle client.
connect_dx=426; connect_from_bottom=53
channel1_dx=58; channel1_dy=65

die() { echo "${bench_name:-bench}: $*" >&2; exit 1; }
step() { echo "-- $*"; }

# bench_setup TARGET...: installs what it needs, builds the client, the
# simulator and the targets named, makes the work folder and the clean-up.
bench_setup() {
  "$here/scripts/setup-deps"
  local need=() tool
  for tool in xdotool:xdotool ffplay:ffmpeg Xvfb:xvfb import:imagemagick pactl:pulseaudio-utils sox:sox \
              ${bench_tools:-}; do
    command -v "${tool%%:*}" >/dev/null 2>&1 || need+=("${tool#*:}")
  done
  if [ ${#need[@]} -gt 0 ]; then
    step "installing ${need[*]}"
    local SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${need[@]}" >/dev/null \
      || { $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${need[@]}" >/dev/null; }
  fi

  local launcher=()
  if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  step "building in $build"
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
  cmake --build "$build" -j"${JOBS:-4}" --target ostrelfm ostrelsim fixtures "$@" >/dev/null
  # -c: another build of the client (an earlier commit, say) in its place.
  client="${client_override:-$build/app/ostrelfm}"
  [ -x "$client" ] || die "no client at $client"
  sim="$build/sim/ostrelsim"

  work="$(mktemp -d "${TMPDIR:-/tmp}/ostrel-bench.XXXXXX")"
  xvfb_pid="" pulse_pid="" sim_pid="" client_pid="" ffplay_pid=""
  trap bench_cleanup EXIT
  trap 'exit 130' INT TERM
}

stop_pid() {  # pid: TERM, then KILL after 3 s
  local pid="$1" _
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
stop_case() {
  stop_pid "$ffplay_pid"; ffplay_pid=""
  stop_pid "$client_pid"; client_pid=""
  { exec 3>&-; } 2>/dev/null || true     # end of input stops the simulator
  stop_pid "$sim_pid"; sim_pid=""
}
# A script with processes of its own to stop defines bench_cleanup_more.
bench_cleanup() {
  stop_case
  if declare -F bench_cleanup_more >/dev/null; then bench_cleanup_more; fi
  stop_pid "$pulse_pid"
  stop_pid "$xvfb_pid"
  rm -rf "$work"/tree-* "$work"/*.mp3 "$work"/monitor.raw "$work"/threads.* "$work/pulse"
}

wait_for() {  # seconds command...: polls every 0.2 s until the command succeeds
  local seconds="$1" _
  shift
  for _ in $(seq 1 $((seconds * 5))); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}

# Display of its own.
bench_start_display() {
  Xvfb -displayfd 4 -screen 0 1280x800x24 -nolisten tcp 4>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  wait_for 10 test -s "$work/display" || die "Xvfb did not start: $(cat "$work/xvfb.log")"
  display=":$(head -n 1 "$work/display")"
  shot_no=0
}
shot() {  # name: screenshot of the whole display; prints its path
  shot_no=$((shot_no + 1))
  local f
  f="$work/shot-$(printf '%02d' "$shot_no")-$1.png"
  import -display "$display" -window root "$f" 2>/dev/null && echo "   screenshot: $f"
}

# bench_start_pulse SINK...: a sound server of its own, no configuration
# read, one null sink per name (44.1 kHz stereo), the first the default.
bench_start_pulse() {
  mkdir -p "$work/pulse/run" "$work/pulse/home"
  chmod 700 "$work/pulse/run"
  local socket="$work/pulse/native" sinks=() s
  pulse="unix:$socket"
  for s in "$@"; do
    sinks+=("--load=module-null-sink sink_name=$s rate=44100 channels=2 sink_properties=device.description=Ostrel-$s")
  done
  env -u PULSE_SERVER -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY \
    HOME="$work/pulse/home" XDG_RUNTIME_DIR="$work/pulse/run" XDG_CONFIG_HOME="$work/pulse/home/.config" \
    PULSE_RUNTIME_PATH="$work/pulse/run/pulse" PULSE_STATE_PATH="$work/pulse/home/state" \
    pulseaudio --daemonize=no --exit-idle-time=-1 -n --system=no --use-pid-file=no --disable-shm=yes \
    --log-target=stderr "${sinks[@]}" \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$socket" 2>"$work/pulse.log" &
  pulse_pid=$!
  wait_for 10 pactl_ set-default-sink "$1" 2>/dev/null || die "PulseAudio did not start: $(tail -n 20 "$work/pulse.log")"
}
pactl_() { pactl --server="$pulse" "$@"; }

# --- Streams -------------------------------------------------------------------
# The demo tree with channel 1's stream replaced (or kept when no file is
# given): bench_tree NAME [MP3].
bench_tree() {
  [ -d "$work/tree-demo" ] || "$here/sim/make-demo-tree" "$work/tree-demo" "$build/fixtures" >/dev/null
  [ -n "${2:-}" ] || { echo "$work/tree-demo"; return; }
  cp -a "$work/tree-demo" "$work/tree-$1"
  cp "$2" "$work/tree-$1/sim/stream1.mp3"
  echo "$work/tree-$1"
}
# 440 Hz on the left, 660 Hz on the right at -6 dB, 128 kbit/s 44.1 kHz
# stereo, SECONDS long: make_tone_mp3 OUT SECONDS.
make_tone_mp3() {
  ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i "aevalsrc=exprs=0.5*sin(2*PI*440*t)|0.5*sin(2*PI*660*t):s=44100:d=$2" \
    -c:a libmp3lame -b:a 128k -ar 44100 -ac 2 "$1"
}
# Something like music for the encoder and the decoder: pink noise under a
# tone with vibrato, a little different left and right, 128 kbit/s 44.1 kHz
# stereo, SECONDS long: make_music_mp3 OUT SECONDS.
make_music_mp3() {
  ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i "anoisesrc=color=pink:amplitude=0.25:sample_rate=44100:seed=7:duration=$2" \
    -f lavfi -i "anoisesrc=color=pink:amplitude=0.25:sample_rate=44100:seed=11:duration=$2" \
    -f lavfi -i "aevalsrc=exprs=0.3*sin(2*PI*330*t+3*sin(2*PI*5*t))|0.3*sin(2*PI*440*t+2*sin(2*PI*4*t)):s=44100:d=$2" \
    -filter_complex "[0:a][1:a]amerge=inputs=2[n];[n][2:a]amix=inputs=2:normalize=0[m]" -map "[m]" \
    -c:a libmp3lame -b:a 128k -ar 44100 -ac 2 "$1"
}

# --- The simulator, the client, ffplay -------------------------------------------
sim_log_has() { grep -q "$1" "$work/$case_name.sim.log" 2>/dev/null; }
sink_input_of() {  # pid -> "Corked: no|yes" of its sink input, nothing if none
  pactl_ list sink-inputs 2>/dev/null | awk -v pid="\"$1\"" '
    /^Sink Input #/ { corked = "" }
    /Corked:/ { corked = $2 }
    /application.process.id = / && $3 == pid { print corked; exit }'
}
sink_input_playing() { [ "$(sink_input_of "$1")" = no ]; }
sink_is_loud() {  # [SINK]: a second of the sink's monitor has sound in it
  local peak sink="${1:-$(pactl_ get-default-sink)}"
  timeout 3 parec --server="$pulse" --device="$sink.monitor" --format=s16le --rate=44100 --channels=2 --raw \
    2>/dev/null | head -c 352800 >"$work/monitor.raw" || true
  peak="$(sox -t raw -r 44100 -e signed -b 16 -c 2 "$work/monitor.raw" -n stat 2>&1 |
          awk '/Maximum amplitude/ { print $3 }')"
  echo "   sink $sink monitor peak: ${peak:-none}"
  awk -v p="${peak:-0}" 'BEGIN { exit !(p > 0.01) }'
}
find_window() {  # sets wid to the client's main window
  wid="$(DISPLAY=$display xdotool search --onlyvisible --name 'Ostrel FM' 2>/dev/null | head -n 1)"
  [ -n "$wid" ]
}
click() {  # x y (display coordinates)
  xdotool mousemove --sync "$1" "$2" click 1
  sleep 0.3
  xdotool mousemove 1270 790          # away, so no hover highlight stays
}

# bench_start_sim NAME TREE: ostrelsim on a free port; sets case_name, port, url.
bench_start_sim() {
  case_name="$1"
  local tree="$2"
  port=""
  mkfifo "$work/$case_name.control"
  "$sim" --port 0 --root "$tree" --log "$work/$case_name.sim.log" \
    <"$work/$case_name.control" >"$work/$case_name.sim.out" 2>"$work/$case_name.sim.err" &
  sim_pid=$!
  exec 3>"$work/$case_name.control"
  for _ in $(seq 1 100); do
    port="$(sed -n 's/^PORT \([0-9]\+\)$/\1/p' "$work/$case_name.sim.out" | head -n 1)"
    [ -n "$port" ] && break
    sleep 0.05
  done
  [ -n "$port" ] || die "the simulator did not start: $(cat "$work/$case_name.sim.err")"
  url="http://127.0.0.1:$port/stream1"
  echo "   ostrelsim on 127.0.0.1:$port, stream $url (log: $work/$case_name.sim.log)"
}

# bench_start_client: the client on the simulator, connected, playing
# channel 1 into the default sink; sets client_pid, client_conn and the
# window's X Y WIDTH HEIGHT; DISPLAY stays exported.
bench_start_client() {
  local first
  # The simulator is the first and only device; English, no alarm sound.
  cat >"${client}.ini" <<INI
[devlist]
count=1
select=Bench receiver (127.0.0.1:$port)
[dev_1]
name=Bench receiver
ip=127.0.0.1
http=$port
login=admin
disabled=0
[control]
language=EN
volume=19
alarm=0
[form]
Left=0
Top=0
INI

  DISPLAY="$display" PULSE_SERVER="$pulse" QT_QPA_PLATFORM=xcb "$client" \
    >"$work/$case_name.client.log" 2>&1 </dev/null &
  client_pid=$!
  wid=""
  wait_for 30 find_window \
    || { shot no-window; die "no client window (log: $work/$case_name.client.log)"; }
  export DISPLAY="$display"
  eval "$(xdotool getwindowgeometry --shell "$wid" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
  echo "   client pid $client_pid, window $wid at $X,$Y size ${WIDTH}x$HEIGHT"
  sleep 1
  shot "$case_name-started"

  step "Connect"
  click $((X + connect_dx)) $((Y + HEIGHT - connect_from_bottom))
  wait_for 20 sim_log_has '"event":"login".*"result":"ok"' \
    || { shot "$case_name-no-login"; die "Connect did not log in (see the screenshot and $work/$case_name.sim.log)"; }
  sleep 2                               # the first polls and configuration replies
  shot "$case_name-connected"

  bench_press_channel1
}

stream_requests() { grep -c '"event":"http".*"/stream1"' "$work/$case_name.sim.log" 2>/dev/null || true; }
# bench_press_channel1: the channel 1 button starts the client's stream;
# sets client_conn to the connection of its request.
bench_press_channel1() {
  local before last
  before="$(stream_requests)"
  step "channel 1"
  click $((X + channel1_dx)) $((Y + channel1_dy))
  wait_for 20 test "$(stream_requests)" -gt "$before" \
    || { shot "$case_name-no-stream"; die "the channel 1 button started no stream (see the screenshot and $work/$case_name.sim.log)"; }
  last="$(grep '"event":"http".*"/stream1"' "$work/$case_name.sim.log" | tail -n 1)"
  [[ "$last" == *'"status":200'* ]] || die "the stream request failed: $last"
  client_conn="${last#*\"conn\":}"; client_conn="${client_conn%%[!0-9]*}"
  wait_for 20 sink_input_playing "$client_pid" \
    || { shot "$case_name-no-sound"; die "the client has no playing sink input: $(pactl_ list sink-inputs)"; }
}

# bench_start_ffplay [SINK]: ffplay on the same URL (into SINK, else the default one).
bench_start_ffplay() {
  env -u DISPLAY PULSE_SERVER="$pulse" ${1:+PULSE_SINK="$1"} SDL_AUDIODRIVER=pulseaudio \
    ffplay -nodisp -nostats -loglevel warning -i "$url" </dev/null >"$work/$case_name.ffplay.log" 2>&1 &
  ffplay_pid=$!
  wait_for 20 sink_input_playing "$ffplay_pid" \
    || die "ffplay has no playing sink input: $(cat "$work/$case_name.ffplay.log")"
  [ "$(grep -c '"event":"http".*"/stream1".*"status":200' "$work/$case_name.sim.log")" -ge 2 ] \
    || die "ffplay's stream request is not in the simulator's log"
}

# bench_stop_client_stream: ffplay ends, the channel 1 button again ends the client's stream.
bench_stop_client_stream() {
  stop_pid "$ffplay_pid"; ffplay_pid=""
  step "channel 1 again: stop"
  click $((X + channel1_dx)) $((Y + channel1_dy))
  wait_for 10 sim_log_has "\"conn\":$client_conn,\"event\":\"close\"" \
    || { shot "$case_name-still-playing"; die "the channel 1 button did not end the client's stream"; }
}
