#!/usr/bin/env bash
# Installs the Debian packages the build needs, and nothing when all are there.
#   scripts/install-deps.sh          build and test dependencies
#   scripts/install-deps.sh bench    also the benchmark-only peers
#   scripts/install-deps.sh fuzz     also clang's fuzzing runtime
set -euo pipefail

packages=(build-essential cmake pkg-config python3 openssl
          zlib1g-dev rapidjson-dev libcurl4-openssl-dev libsqlite3-dev
          libgtest-dev libgmock-dev libbenchmark-dev
          libglib2.0-dev qtbase5-dev
          clang libclang-rt-14-dev)
for extra in "$@"; do
  case "$extra" in
    bench) packages+=(qtbase5-dev libssl-dev nginx-light) ;;
    fuzz) packages+=(clang libclang-rt-14-dev) ;;
    docs) packages+=(doxygen) ;;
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
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
