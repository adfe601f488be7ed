# The compiler cache of ./test's builds. Sourced; use_build_cache makes every build configured
# afresh from then on compile through ccache, with its cache outside the tree in
# ${XDG_CACHE_HOME:-~/.cache}/vellicor/ccache, so that another clone of the tree (another path)
# finds what this one compiled. A build folder configured earlier without it keeps compiling
# without it until it is removed. Without ccache, builds compile as before.

use_build_cache() {
    command -v ccache >/dev/null 2>&1 || return 0
    local cache=${XDG_CACHE_HOME:-${HOME:-/nonexistent}/.cache}/vellicor/ccache
    mkdir -p "$cache" 2>/dev/null && [ -w "$cache" ] || return 0
    export CCACHE_DIR="$cache"
    # Paths under the tree are hashed relative to it, and the build folder is not hashed: the
    # same sources with the same flags are the same object in any clone. (Debug information
    # then names the clone that compiled it first.)
    CCACHE_BASEDIR=$(pwd)
    export CCACHE_BASEDIR
    export CCACHE_NOHASHDIR=1
    # Four builds of the tree (ThreadSanitizer, fuzzers, Windows, AddressSanitizer) fit.
    export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
    # Read by CMake when it configures a build folder for the first time.
    export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
    export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
}
