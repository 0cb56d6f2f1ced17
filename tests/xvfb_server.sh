# Sourced by the tests that drive the window on a virtual X server.
# start_xvfb starts a server with a display number of its own (chosen by the
# server, so parallel tests never meet) and exports DISPLAY. It needs $work,
# $patience and a fail function of the caller; it sets $server, which the
# caller's cleanup stops.
start_xvfb() {
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
  server=$!
  exec 3>&-
  for _ in $(seq $((patience * 10))); do
    [ -s "$work/display" ] && break
    kill -0 "$server" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    sleep 0.1
  done
  [ -s "$work/display" ] || fail "Xvfb gave no display"
  export DISPLAY=":$(head -n 1 "$work/display")"
}
