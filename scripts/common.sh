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
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

# configure_and_build [BUILD_DIR [CMAKE_ARGS...]]
configure_and_build() {
    local dir="${1:-$BUILD}"
    [ $# -gt 0 ] && shift
    cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE="${KROMO_BUILD_TYPE:-RelWithDebInfo}" "$@"
    cmake --build "$dir" -j "$(nproc)"
}
