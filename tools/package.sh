#!/usr/bin/env bash
# Makes the packages a user installs, into build/packages/:
#   curvix_<version>_<arch>.deb   curvix-render, the effect module, the frei0r
#                                 filter with Kdenlive's and Shotcut's panels
#                                 for it, the manual page, the README and the
#                                 user's guide, with dependencies from the
#                                 shared libraries they link;
#   Curvix-<version>-win64.zip    Curvix.aex, a read-me and the licence.
# The zip's module, unpacked, passes the same export and resource checks as
# the built one (tests/windows/). Each package is listed with its size, its
# dependencies and its files. tools/package-test.sh proves the Debian package
# on a machine that has not built it.
#   tools/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh

say() { echo "package: $*" >&2; }
out=build/packages
work=$(mktemp -d "${TMPDIR:-/tmp}/curvix-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Only what the packages hold, and the Windows tests that check the zip.
cmake --preset native >/dev/null
cmake --build --preset native --target curvix-render curvix_module curvix_frei0r curvix-render_manual
cmake --preset windows >/dev/null
cmake --build --preset windows --target curvix_module windows_module_tests

rm -rf "$out"
mkdir -p "$out"
cpack --config build/native/CPackConfig.cmake -B "$work/native" >&2
cpack --config build/windows/CPackConfig.cmake -B "$work/windows" >&2
shopt -s nullglob
cp "$work"/native/*.deb* "$work"/windows/*.zip* "$out/"
debs=("$out"/*.deb)
zips=("$out"/*.zip)
shopt -u nullglob
[[ ${#debs[@]} -eq 1 && ${#zips[@]} -eq 1 ]] || { say "expected one .deb and one .zip in $out"; exit 1; }
deb=${debs[0]}
zip=${zips[0]}

# The zip: exactly its three files, and a module that is what the Windows
# build's checks want.
mkdir "$work/unzipped"
(cd "$work/unzipped" && cmake -E tar xf "$OLDPWD/$zip")
top=$(basename "$zip" .zip)
listing=$(cd "$work/unzipped" && find . -type f | sort | tr '\n' ' ')
[[ $listing == "./$top/Curvix.aex ./$top/LICENSE.txt ./$top/README.txt " ]] ||
  { say "$zip holds $listing"; exit 1; }
aex=$work/unzipped/$top/Curvix.aex
cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DMODULE="$aex" -P tests/windows/check_exports.cmake
resource_checks=(tools/wine-run.sh "$PWD/build/windows/wine-prefix"
                 build/windows/tests/windows/windows_module_tests.exe --gtest_brief=1)
CURVIX_TEST_MODULE=$aex "${resource_checks[@]}" >&2
# And they did read that module: without it they fail.
if CURVIX_TEST_MODULE=$work/unzipped/none.aex "${resource_checks[@]}" >/dev/null 2>&1; then
  say "the resource checks pass without the unpacked module: they did not check it"
  exit 1
fi
say "$zip: its Curvix.aex passes the export and resource checks"

# The Debian package: its dependencies came from the shared libraries.
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* ]] || { say "$deb depends on [$depends]: did dpkg-shlibdeps run?"; exit 1; }

for package in "$deb" "$zip"; do
  echo "$(basename "$package"): $(stat -c %s "$package") bytes"
done
echo "$(basename "$deb") depends on: $depends"
echo "$(basename "$deb") holds:"
dpkg-deb -c "$deb" | awk '{ print "  " $6 ($3 == "0" ? "" : "  (" $3 " bytes)") }'
echo "$(basename "$zip") holds:"
(cd "$work/unzipped" && find . -type f | sort | while read -r f; do echo "  ${f#./}  ($(stat -c %s "$f") bytes)"; done)
