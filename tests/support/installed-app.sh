# Sourced by the test scripts that run the installed program.
# shellcheck source=private-home.sh
. "$(dirname "${BASH_SOURCE[0]}")/private-home.sh"

# install_app BUILD SCRATCH: installs BUILD into SCRATCH/prefix (named by $prefix)
# and gives the run a private home in SCRATCH/home whose settings skip the
# first-run wizard; the desktop finds the program, its launcher and the types it
# opens in the prefix, as GNOME does.
install_app() {
  prefix=$2/prefix
  cmake --install "$1" --prefix "$prefix" >/dev/null 2>&1
  use_private_home "$2/home"
  mkdir -p "$XDG_CONFIG_HOME/Tolva" "$XDG_DATA_HOME/Tolva"
  printf '{"HasCompletedOnboarding": true, "ShowWelcomeWindowOnLaunch": false}\n' >"$XDG_CONFIG_HOME/Tolva/defaults.json"
  export PATH=$prefix/bin:$PATH XDG_DATA_DIRS=$prefix/share:/usr/share XDG_CURRENT_DESKTOP=GNOME
}
