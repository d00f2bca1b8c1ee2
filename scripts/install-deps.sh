#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail

# fonts-wqy-microhei: the interface defaults to Simplified Chinese, and patient names come in
# CJK scripts; without a CJK font they show as empty boxes.
BUILD_PKGS="cmake ninja-build g++ ccache pkg-config make qt6-base-dev qt6-svg-dev libqt6opengl6-dev
  libqt6sql6-sqlite libsqlite3-dev libgl-dev libx11-dev libxcb1-dev libvtk9-dev libgdcm-dev libgdcm-tools nlohmann-json3-dev zlib1g-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev fonts-wqy-microhei"
TEST_PKGS="xvfb xauth libgl1-mesa-dri python3-pydicom python3-numpy python3-nibabel python3-pil libopenjp2-tools dcmtk
  orthanc orthanc-dicomweb dcm2niix nifti-bin sqlite3 unzip zip xdotool openbox file"

# What the benchmarks need beyond the build: the generated series, a private X server, and
# Aeskulap as the peer that the launch benchmark compares with.
BENCH_PKGS="xvfb xauth libgl1-mesa-dri python3-pydicom python3-numpy aeskulap"

want="$BUILD_PKGS"
[ "${1:-}" = "--with-tests" ] && want="$BUILD_PKGS $TEST_PKGS"
[ "${1:-}" = "--with-bench" ] && want="$BUILD_PKGS $BENCH_PKGS"

missing=()
for p in $want; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then SUDO="sudo"; else
    echo "error: packages are missing (${missing[*]}) and neither root nor sudo is available" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# Orthanc starts a system service on install; keep it from running outside the tests.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
  $SUDO chmod +x /usr/sbin/policy-rc.d
  trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
fi
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
