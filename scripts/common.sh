# Sourced by the scripts: moves to the top of the tree, and installs and builds.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# What it takes to build the DLL and run it.
windows_packages=(cmake ninja-build g++ g++-mingw-w64-x86-64-posix wine wine64 googletest)

# Installs those of the named Debian packages that are missing.
install_missing() {
  local package missing=() as_root=()
  for package; do
    [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" = installed ] || missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  ((EUID == 0)) || as_root=(sudo)
  echo "Installing ${missing[*]}"
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# build PRESET [TARGET...]
build() {
  local preset=$1
  shift
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" ${1:+--target "$@"}
}
