# Sourced by scripts/run, scripts/test and scripts/build-console: the one way they configure a build
# folder, so one run after the other never reconfigures it and recompiles everything, and the turns they
# take to build in it.
#   pls_configure <root> <build-folder>
#   pls_build_turn <who> <build-folder>     holds the folder's lock on descriptor 8 (close it: exec 8<&-)
#   pls_take_turn <fd> <who> <message>      the lock on an open descriptor
#   PLS_BUILD_TYPE (default RelWithDebInfo), PLS_SANITIZE (default none)
# ccache, when the machine has it, lets several checkouts of the tree share compiled objects; its settings
# are exported for the builds that follow.
pls_configure() {
  local root=$1 build=$2
  local launcher=()
  if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${PLS_BUILD_TYPE:-RelWithDebInfo}" \
    -DPLS_SANITIZE="${PLS_SANITIZE:-}" "${launcher[@]}" >/dev/null
}

# Takes the lock on the open descriptor $1; when another run has it, says $3 (prefixed with $2) and waits
# for it. Short tries: a wait that is stopped leaves no waiting process behind.
pls_take_turn() {
  flock -n "$1" && return 0
  echo "$2: $3 Ctrl-C stops waiting." >&2
  until flock -w 1 "$1"; do :; done
}

# Two builds that install, configure and build at once in one folder would break each other's package
# installation, CMake cache or build: they take turns, with a lock on the build folder itself.
pls_build_turn() {
  mkdir -p "$2"
  exec 8<"$2"
  pls_take_turn 8 "$1" "another build (scripts/run, scripts/test or scripts/build-console) is running in $2; this one waits until it is done."
}
