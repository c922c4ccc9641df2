#!/usr/bin/env bash
# Installs the Debian packages the build needs, only when one is missing.
set -euo pipefail
# libfltk1.3-dev and a font: the graphical window shell; xvfb, xdotool, x11-apps (xwd),
# x11-utils (xprop, xwininfo, xmessage) and openbox: its end-to-end tests, which run the
# programs on a virtual display with and without a window manager.
# clang and its run-time libraries (libclang-rt-dev): the build of the tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the libFuzzer targets.
# libsleef-dev: the vector exp and sincos of the layered analysis.
# python3: the station tool and the checks of the user guide and the example reports.
# fuse3, libfuse3-dev and pkg-config: a file system whose writes can be made to wait,
# for the tests of a run ended while its write to a hung disk is stuck.
packages=(g++ cmake make libgtest-dev libgmock-dev libbenchmark-dev libfltk1.3-dev
          fonts-dejavu-core xvfb xdotool x11-apps x11-utils openbox clang libclang-rt-dev
          libsleef-dev python3 fuse3 libfuse3-dev pkg-config)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -q
  $sudo_cmd apt-get install -y -q "${missing[@]}"
fi
