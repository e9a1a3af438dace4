# Sourced by the test scripts that start the real binary.

# use_private_home DIR: HOME and the XDG folders inside DIR, so a run reads and
# writes nothing of the machine's user; the display is the script's own (no
# offscreen platform, no headless start).
use_private_home() {
  export HOME=$1 XDG_DATA_HOME=$1/.local/share XDG_CONFIG_HOME=$1/.config XDG_STATE_HOME=$1/.local/state \
    XDG_RUNTIME_DIR=$1/.runtime
  mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
  unset QT_QPA_PLATFORM TOLVA_HEADLESS
}
