#!/usr/bin/env bash
# Installs what kiv needs to build and test on Debian 12 (run as root).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends \
  cmake make g++ g++-multilib \
  libncurses-dev lib32ncurses-dev ncurses-base \
  libtomlplusplus-dev libvterm-dev googletest libbenchmark-dev \
  util-linux tmux clang-format \
  dpkg-dev file lintian groff-base man-db python3 \
  libasan8 libubsan1 lib32asan8 lib32ubsan1 clang libclang-rt-14-dev
