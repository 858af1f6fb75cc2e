# Sourced by the test and benchmark scripts: when there is no X display,
# start a private Xvfb on a display number it picks itself (-displayfd, so a
# stale or busy display never gets in the way), wait until it accepts
# connections, export DISPLAY, and stop it when the calling script exits.
# tools/test.sh unsets DISPLAY first: every test run gets a display of its own.
# -noreset: by default the server resets whenever its last client leaves, and a
# test connecting during that reset is refused ("Failed to open display").
# xvfb_alive tells whether the display is still there (a run whose display
# went away must not pass).
xvfb_alive() {
  if [ -n "${xvfb_pid:-}" ] && ! kill -0 "$xvfb_pid" 2>/dev/null; then
    return 1
  fi
  xdpyinfo -display "$DISPLAY" >/dev/null 2>&1
}

if [ -z "${DISPLAY:-}" ]; then
  xvfb_number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$xvfb_number_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$xvfb_number_file"' EXIT
  for _ in $(seq 1 100); do
    grep -q '^[0-9][0-9]*$' "$xvfb_number_file" 2>/dev/null && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q '^[0-9][0-9]*$' "$xvfb_number_file" 2>/dev/null; then
    echo "Xvfb did not start" >&2
    exit 1
  fi
  export DISPLAY=":$(head -n 1 "$xvfb_number_file")"
  # The number is written once the server listens; a client check makes sure
  # the first GL test does not race the server's start.
  for _ in $(seq 1 100); do
    xvfb_alive && break
    sleep 0.1
  done
  if ! xvfb_alive; then
    echo "Xvfb on $DISPLAY does not accept connections" >&2
    exit 1
  fi
fi
