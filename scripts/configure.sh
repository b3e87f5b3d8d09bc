# Sourced by scripts/run and scripts/test: the one way both configure a build folder, so one run after the
# other never reconfigures it and recompiles everything.
#   pls_configure <root> <build-folder>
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
