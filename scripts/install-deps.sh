#!/usr/bin/env bash
# Installs what Sonvi needs to build, test and run on Debian 12. Does nothing
# when everything is already there. Needs root (or sudo) only when something
# is missing.
set -euo pipefail

packages=(
  build-essential g++ clang cmake ninja-build ccache pkg-config git lld
  qt6-base-dev libicu-dev libudev-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libdiscid-dev libsgutils2-dev
  libsoundtouch-dev libmp3lame-dev sox soundstretch pulseaudio pulseaudio-utils
  libid3-3.8.3-dev
  qt6-multimedia-dev libqt6multimedia6
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  zip unzip python3 dbus-daemon ffmpeg lame attr
  libqt6sql6-sqlite sqlite3 libsqlite3-dev
  libminizip-dev libarchive-tools p7zip-full
  desktop-file-utils
  libcurl4-openssl-dev ca-certificates curl libssl-dev
  libavahi-compat-libdnssd-dev
  chromium chromium-driver python3-selenium
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
