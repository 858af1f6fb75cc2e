# Sourced by the test and benchmark scripts: when there is no X display,
# start a private Xvfb on a display number it picks itself (-displayfd, so a
# stale or busy display never gets in the way), export DISPLAY, and stop it
# when the calling script exits.
if [ -z "${DISPLAY:-}" ]; then
  xvfb_number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$xvfb_number_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -f "$xvfb_number_file"' EXIT
  for _ in $(seq 1 100); do
    [ -s "$xvfb_number_file" ] && break
    sleep 0.1
  done
  if [ ! -s "$xvfb_number_file" ]; then
    echo "Xvfb did not start" >&2
    exit 1
  fi
  export DISPLAY=":$(head -n 1 "$xvfb_number_file")"
fi
