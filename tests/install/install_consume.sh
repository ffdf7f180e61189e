#!/bin/sh
# Installs the build into a temporary prefix, moves the tree (the package
# must not remember where it was installed), and checks it as an embedder
# sees it: the library exports the public functions and nothing else, every
# installed header compiles on its own with the package's flags, and the
# examples build and run through pkg-config and through find_package.
#   install_consume.sh BUILD_DIR SOURCE_DIR [plain|sanitized]
set -eu
build=$1
src=$2
if [ "${3:-plain}" = sanitized ]; then
  echo "skipped: a sanitizer build's library cannot be linked by plain programs"
  exit 77
fi
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vellumark-install-XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$tmp/staged" >/dev/null
mv "$tmp/staged" "$tmp/prefix"
prefix=$tmp/prefix
lib=$(find "$prefix" -name 'libvellumark.so' | head -n 1)
[ -n "$lib" ] || fail "libvellumark.so not installed"
libdir=$(dirname "$lib")

# Only include/vellumark/ is installed as headers.
others=$(find "$prefix/include" -type f ! -path "$prefix/include/vellumark/*")
[ -z "$others" ] || fail "headers outside include/vellumark: $others"

# Exports: exactly the functions the public headers declare.
nm -D --defined-only "$lib" | awk '$2 != "A" {sub(/@.*/, "", $3); print $3}' | sort >"$tmp/exported"
sed -n 's/^VELLUMARK_API[^(]*[ *]\(vellumark_[a-z0-9_]*\)(.*/\1/p' "$prefix/include/vellumark/vellumark.h" \
  "$prefix/include/vellumark/vellumark_com.h" | sort >"$tmp/declared"
[ -s "$tmp/declared" ] || fail "no declarations found in vellumark.h"
if ! cmp -s "$tmp/exported" "$tmp/declared"; then
  diff "$tmp/declared" "$tmp/exported" >&2 || true
  fail "exported symbols differ from the declarations (< declared only, > exported only)"
fi
echo "exports: $(wc -l <"$tmp/exported") functions, as declared"
# The module beside it exports its four entry points and nothing else.
module=$libdir/libvellumark_module.so
[ -f "$module" ] || fail "libvellumark_module.so not installed beside libvellumark.so"
nm -D --defined-only "$module" | awk '$2 != "A" {print $3}' | sort | tr '\n' ' ' >"$tmp/module_exports"
[ "$(cat "$tmp/module_exports")" = "DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer " ] ||
  fail "the module exports: $(cat "$tmp/module_exports")"

# pkg-config: relocated, and every private dependency resolves.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
pc_prefix=$(pkg-config --variable=prefix vellumark)
[ "$(cd "$pc_prefix" && pwd -P)" = "$(cd "$prefix" && pwd -P)" ] || fail "pkg-config prefix $pc_prefix is not $prefix"
pkg-config --static --libs vellumark >/dev/null || fail "private dependencies do not resolve"
cflags=$(pkg-config --cflags vellumark)
libs="$(pkg-config --libs vellumark) -Wl,-rpath,$libdir"
cxxstd=$(pkg-config --variable=cxxstd vellumark)

# Every installed header on its own, with nothing but the package's flags.
cd "$tmp"
for header in $(cd "$prefix/include" && find vellumark -type f); do
  printf '#include <%s>\n' "$header" >one.c
  case $header in
    *.hpp) c++ -std="$cxxstd" $cflags -Wall -Wextra -Werror -fsyntax-only -x c++ one.c ||
             fail "$header does not compile on its own" ;;
    *) cc -std=c99 -pedantic $cflags -Wall -Wextra -Werror -fsyntax-only one.c &&
         c++ $cflags -Wall -Wextra -Werror -fsyntax-only -x c++ one.c ||
         fail "$header does not compile on its own (C and C++)" ;;
  esac
done

# A picture to work on, made by the installed program.
printf 'NewImage 40, 30, 96, &H3080F0\nSaveAsPng "%s"\n.expect True\n' "$tmp/in" >make.vm
"$prefix/bin/vellumark" run make.vm >/dev/null || fail "the installed vellumark program does not run"

# The installed program registers the installed module (found beside the
# library of the moved tree) and creates its control by ProgID through it.
export VELLUMARK_REGISTRY="$tmp/registry"
"$prefix/bin/vellumark" register >/dev/null || fail "the installed vellumark cannot register the module"
grep -qF "@=\"$(cd "$libdir" && pwd -P)/libvellumark_module.so\"" "$VELLUMARK_REGISTRY" ||
  fail "the registered module is not the installed one: $(grep InprocServer32 -A1 "$VELLUMARK_REGISTRY")"
printf 'NewImage 4, 3, 96, 0\nGetWidth\n.expect 4\n' |
  "$prefix/bin/vellumark" run --progid Vellumark.VellumarkCtrl.1 - >/dev/null ||
  fail "the installed module does not create its control by ProgID"
unset VELLUMARK_REGISTRY

run_examples() {  # DIR: runs embed_c and embed_cpp built there
  "$1/embed_c" "$tmp/in.png" "$1/out_c" >"$1/c.txt" || fail "$1/embed_c failed: $(cat "$1/c.txt")"
  grep -qx 'width 40' "$1/c.txt" && grep -qx 'saved True' "$1/c.txt" || fail "embed_c answered: $(cat "$1/c.txt")"
  "$1/embed_cpp" "$tmp/in.png" "$1/out_cpp" >"$1/cpp.txt" || fail "$1/embed_cpp failed: $(cat "$1/cpp.txt")"
  grep -qx 'event MouseDown 1 0 5 6' "$1/cpp.txt" && grep -qx 'event Click' "$1/cpp.txt" &&
    grep -q '^refused 0x80020005 Type mismatch in argument Horizontal' "$1/cpp.txt" ||
    fail "embed_cpp answered: $(cat "$1/cpp.txt")"
  [ -s "$1/out_c.png" ] && [ -s "$1/out_cpp.png" ] || fail "examples wrote no images"
}

# With pkg-config alone.
mkdir pc
cc -std=c99 $cflags -o pc/embed_c "$src/examples/embed/embed.c" $libs
c++ -std="$cxxstd" $cflags -o pc/embed_cpp "$src/examples/embed/embed.cpp" $libs
run_examples pc
echo "pkg-config: examples built and ran"

# With find_package alone (the examples set no C++ standard of their own).
cmake -S "$src/examples/embed" -B cm -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build cm >/dev/null || fail "the examples do not build with find_package"
run_examples cm
echo "find_package: examples built and ran"
