#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the program and the tests need.
# Idempotent: packages already present are left alone, so a second run is quick.
#   scripts/install-deps.sh          build and run
#   scripts/install-deps.sh --test   also everything the test suites need
set -euo pipefail

build_packages=(
  build-essential g++ cmake ninja-build pkg-config
  libssh-dev libboost1.81-dev nlohmann-json3-dev libre2-dev libutf8proc-dev
  xdg-utils
)
test_packages=(
  clang-14 libclang-rt-14-dev clang-tidy
  libgtest-dev libgmock-dev libbenchmark-dev
  openssh-server openssh-client sshpass busybox-static nftables iproute2 python3 python3-paramiko
  util-linux procps psmisc time
  chromium
)

wanted=("${build_packages[@]}")
if [[ "${1:-}" == "--test" ]]; then
  wanted+=("${test_packages[@]}")
  # Some images ship a Node.js build that carries npm itself and conflicts with Debian's npm.
  if ! command -v npm >/dev/null 2>&1; then
    wanted+=(nodejs npm)
  fi
fi

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
