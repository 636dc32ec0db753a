#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-serialport-dev libqt6sql6-odbc libqt6sql6-sqlite
  qtkeychain-qt6-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libpugixml-dev libcpp-httplib-dev libssl-dev openssl
  unixodbc unixodbc-dev libsqliteodbc tdsodbc
  clang libclang-rt-14-dev
  qpdf poppler-utils fonts-liberation fonts-urw-base35 python3-fonttools libhpdf-dev
  fonts-dejavu-core chromium xvfb xauth libxcb1-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
# Wait for another apt or dpkg run to let go of its lock instead of failing.
APT_OPTS=(-o DPkg::Lock::Timeout=600 -y -q --no-install-recommends)
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -q
$SUDO apt-get install "${APT_OPTS[@]}" "${missing[@]}"
