# Configures a build from a preset of CMakePresets.json, sourced by the scripts that build.
#   configure PRESET DIR [cmake arguments...]   e.g. configure linux build -DVERDALO_WIN_BUILD=...
# DIR replaces the preset's build folder (the scripts take theirs from BUILD, BUILD_WIN, ...).
# ccache serves the compilers where it is installed; its base directory makes its entries
# independent of where the clone lies.
configure() {  # preset, dir, cmake arguments...
  local preset=$1 dir=$2
  shift 2
  if command -v ccache >/dev/null 2>&1; then
    export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
    export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
    export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  fi
  cmake --preset "$preset" -B "$dir" "$@" >/dev/null
}
