#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Vistaro need.
# Usage: scripts/install-deps.sh [run|test|test-arm64]
#   run   what building and running the viewer and its demo needs
#   test  that plus the test peers (nginx, Xvfb, xdotool, ImageMagick, ...),
#         Chromium with chromedriver and Selenium for the page's tests, and
#         axe-core from npm into tests/page/node_modules (tests only)
#   test-arm64  what `make test-arm64` needs: the arm64 cross compilers, the
#         :arm64 -dev packages (multiarch; the arm64 architecture is added to
#         dpkg first) and qemu-user to run the arm64 tests
# Only missing packages are installed. As root it runs apt-get; otherwise it
# prints the command to run and stops.
set -euo pipefail

what=${1:-test}

run_pkgs=(
  build-essential cmake pkg-config
  libsdl2-dev libsdl2-ttf-dev libpng-dev
  libjpeg62-turbo-dev libgif-dev libsqlite3-dev libc-ares-dev
  libssl-dev nettle-dev ca-certificates
  libmicrohttpd-dev nlohmann-json3-dev libqrencode-dev libpugixml-dev libmosquitto-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libavfilter-dev libseccomp-dev
  libyuv-dev
  libcpp-httplib-dev fonts-dejavu-core kbd console-data
)
test_pkgs=(
  libgtest-dev libgmock-dev libbenchmark-dev
  nginx-light xvfb xdotool imagemagick libjpeg-turbo-progs
  python3 python3-pil libvips-tools curl procps time iproute2 util-linux
  lintian systemd man-db
  clang libclang-rt-14-dev
  openssl apache2 ffmpeg mosquitto mosquitto-clients mpv
  python3-gi python3-gst-1.0 gir1.2-gst-rtsp-server-1.0 gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
  gstreamer1.0-plugins-ugly gstreamer1.0-libav
  chromium chromium-driver python3-selenium
)

# The libraries again, for arm64 (camsim's web server is not needed there).
arm64_pkgs=(crossbuild-essential-arm64 qemu-user-static file)
for p in "${run_pkgs[@]}" libgtest-dev libgmock-dev; do
  case $p in
    libcpp-httplib-dev) ;;
    # Headers only, architecture "all": the package above serves arm64 too.
    nlohmann-json3-dev) ;;
    lib*-dev | nettle-dev) arm64_pkgs+=("$p:arm64") ;;
  esac
done

pkgs=("${run_pkgs[@]}")
case $what in
  test)
    pkgs+=("${test_pkgs[@]}")
    # npm for axe-core: Debian's, unless the machine has one already.
    command -v npm >/dev/null 2>&1 || pkgs+=(npm)
    ;;
  test-arm64) pkgs+=("${arm64_pkgs[@]}") ;;
esac

add_arch=
if [ "$what" = test-arm64 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  add_arch=arm64
fi

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# The page's accessibility checker, pinned by tests/page/package-lock.json.
page_test_tools() {
  [ "$what" = test ] || return 0
  local dir
  dir=$(cd "$(dirname "$0")/../tests/page" && pwd)
  [ -f "$dir/node_modules/axe-core/axe.min.js" ] && return 0
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
}

if [ ${#missing[@]} -eq 0 ] && [ -z "$add_arch" ]; then
  page_test_tools
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Vistaro needs these Debian packages: ${missing[*]}" >&2
  echo "Install them as root, then run the command again:" >&2
  [ -n "$add_arch" ] && echo "  sudo dpkg --add-architecture $add_arch" >&2
  echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
[ -n "$add_arch" ] && dpkg --add-architecture "$add_arch"
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
page_test_tools
