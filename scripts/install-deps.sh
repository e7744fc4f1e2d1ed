#!/usr/bin/env bash
# Installs the Debian packages the build needs, and nothing when all are there.
#   scripts/install-deps.sh          build and test dependencies
#   scripts/install-deps.sh bench    also the benchmark-only peers
#   scripts/install-deps.sh fuzz     also clang's fuzzing runtime
#   scripts/install-deps.sh windows  also the mingw-w64 cross compiler and Wine
#   scripts/install-deps.sh windows32  the same for 32-bit Windows (i386 Wine)
set -euo pipefail

packages=(build-essential cmake pkg-config python3 openssl
          zlib1g-dev rapidjson-dev libcurl4-openssl-dev libsqlite3-dev
          libgtest-dev libgmock-dev libbenchmark-dev
          libglib2.0-dev qtbase5-dev
          clang libclang-rt-14-dev)
need_i386=0
for extra in "$@"; do
  case "$extra" in
    bench) packages+=(qtbase5-dev libssl-dev nginx-light) ;;
    fuzz) packages+=(clang libclang-rt-14-dev) ;;
    docs) packages+=(doxygen) ;;
    # The posix-threads flavour of the compiler (std::thread), zlib for it;
    # RapidJSON and GoogleTest's sources come from the base set.
    windows) packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64) ;;
    windows32) need_i386=1; packages+=(g++-mingw-w64-i686-posix libz-mingw-w64-dev wine wine32:i386) ;;
    *) echo "unknown package set: $extra" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
# 32-bit Wine is a package of the i386 architecture.
if [ "$need_i386" -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
