#!/usr/bin/env bash
# Installs the Debian packages Vellumark needs to build, test and run.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # imaging core
  libcairo2-dev libpixman-1-dev zlib1g-dev
  # undo history
  libzstd-dev
  # codecs
  libjpeg62-turbo-dev libpng-dev libgif-dev libtiff-dev
  # modern formats (each optional at build time) and their own command-line
  # encoders and decoders, which the tests run
  libwebp-dev webp libavif-dev libavif-bin libjxl-dev libjxl-tools
  # colour management, and Little CMS's own converters as test references
  liblcms2-dev liblcms2-utils
  # HEVC decoding for HEIF/HEIC (LGPL, linked dynamically); heif-enc and
  # heif-convert make and check HEIF samples in the tests, run as programs
  # only (libheif is not linked: Debian 12's links the GPL x265)
  libde265-dev libheif-examples
  # text
  libpango1.0-dev libfontconfig-dev fontconfig fonts-liberation fonts-liberation2 fonts-dejavu-core
  # windows and clipboard
  libgtk-3-dev xvfb xauth xclip x11-utils
  # viewer: paint-cache hashing; X input and screenshots in the window tests
  libxxhash-dev xdotool x11-apps
  # the tour's contact sheet (montage)
  imagemagick
  # independent readers of EXIF and TIFF directories, run as programs by the tests
  exiv2 libtiff-tools
  # formatting: scripts/format.sh and scripts/check-format.sh
  clang-format
  # remote sources: URLs and FTP (libcurl), database fields (SQLite)
  libcurl4-openssl-dev ca-certificates libsqlite3-dev
  # printing: CUPS jobs, the GTK print dialog comes with libgtk-3-dev
  libcups2-dev
  # test servers and oracles: HTTP(S) and FTP servers, a private print stack
  # (ippeveprinter, cupsd, lpadmin), PDF readers, test certificates
  python3-pyftpdlib openssl cups-ipp-utils cups-daemon cups-client cups-filters dbus-daemon poppler-utils sqlite3
  # independent decoders run as programs by the decode comparison
  libjpeg-turbo-progs python3-pil
  # batch work over a Dask cluster (vellumark.batch; a LocalCluster in the tests)
  python3-distributed
  # fuzz targets (scripts/fuzz.sh, .ci/run): clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
SUDO=()
[ "$(id -u)" -ne 0 ] && SUDO=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
"${SUDO[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
