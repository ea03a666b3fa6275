# Shared by the project's commands: installs what is missing, configures and builds.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${KROMO_BUILD_DIR:-$ROOT/build}"

install_packages() {
    local missing=()
    while read -r pkg; do
        [ -z "$pkg" ] && continue
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done < "$ROOT/scripts/packages.txt"
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update
    # PostgreSQL's package starts a cluster at port 5432 where it may: the tests run servers
    # of their own at ports of their own, so no service is started while installing (as
    # containers forbid anyway, with the same file).
    local policy=/usr/sbin/policy-rc.d added=""
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
        $sudo chmod 755 "$policy"
        added=1
    fi
    local status=0
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends \
        "${missing[@]}" || status=$?
    [ -z "$added" ] || $sudo rm -f "$policy"
    return "$status"
}

# configure_and_build [BUILD_DIR [CMAKE_ARGS...]]
configure_and_build() {
    local dir="${1:-$BUILD}"
    [ $# -gt 0 ] && shift
    # ccache, where a developer has it, makes rebuilds in several checkouts cheap; CI has none.
    local launcher=()
    if command -v ccache >/dev/null 2>&1; then
        export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
        # The files are compiled against precompiled headers, which ccache caches only when
        # told that their macros and time stamps may be taken as they are.
        export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    # Line tables are enough for a stack trace and cost far less to compile than full debug
    # information, which a machine with two cores notices.
    local opt="${KROMO_OPT_FLAGS:--O2 -g1 -DNDEBUG}"
    cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE="${KROMO_BUILD_TYPE:-RelWithDebInfo}" \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$opt" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$opt" \
        "${launcher[@]}" "$@"
    cmake --build "$dir" -j "$(nproc)"
}

# check_format: fails, naming the files, when clang-format would change any of the project's
# own C++ files.
check_format() {
    local bad=()
    while IFS= read -r -d '' f; do
        if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then bad+=("$f"); fi
    done < <(cd "$ROOT" && git ls-files -z --cached --others --exclude-standard \
        -- '*.cpp' '*.h' | sed -z "s#^#$ROOT/#")
    if [ ${#bad[@]} -gt 0 ]; then
        echo "clang-format would change these files (run clang-format -i on them):" >&2
        printf '  %s\n' "${bad[@]}" >&2
        return 1
    fi
}
