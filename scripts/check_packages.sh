#!/usr/bin/env bash
# Builds the release packages with cpack and checks them without installing
# anything here: the .deb's files, control fields and binary (read with
# dpkg-deb into a temporary folder), lintian, the desktop entry and AppStream
# validators, and the Windows zip's files and tavrel.exe's imports, icon and
# version. Inside a throwaway root (TAVREL_FRESH_ROOT=1) it then installs the
# .deb and starts it: scripts/check_install.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "check_packages: $*" >&2; exit 1; }
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

(cd build/linux && cpack >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log"; fail "cpack failed in build/linux"; }
(cd build/windows && cpack >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log"; fail "cpack failed in build/windows"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/linux/CMakeCache.txt)
[ -n "$version" ] || fail "no project version in build/linux/CMakeCache.txt"
deb=build/linux/packages/tavrel_${version}_amd64.deb
zip=build/windows/packages/tavrel-${version}-windows-x64.zip
[ -f "$deb" ] || fail "no $deb"
[ -f "$zip" ] || fail "no $zip"
echo "packages: $deb ($(stat -c %s "$deb") bytes), $zip ($(stat -c %s "$zip") bytes)"

# --- the .deb ---------------------------------------------------------------
root=$tmp/deb
dpkg-deb -x "$deb" "$root"
dpkg-deb -c "$deb" >"$tmp/contents"
for f in usr/bin/tavrel \
         usr/share/applications/org.example.tavrel.desktop \
         usr/share/metainfo/org.example.tavrel.metainfo.xml \
         usr/share/icons/hicolor/{48x48,64x64,128x128,256x256}/apps/tavrel.png \
         usr/share/icons/hicolor/scalable/apps/tavrel.svg \
         usr/share/man/man1/tavrel.1.gz \
         usr/share/doc/tavrel/copyright usr/share/doc/tavrel/changelog.gz; do
  [ -f "$root/$f" ] || fail "the .deb lacks /$f"
done
grep -q ' root/root ' "$tmp/contents" && ! grep -qv ' root/root ' "$tmp/contents" || fail "the .deb has files not owned by root"
for s in 48 64 128 256; do
  size=$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/${s}x${s}/apps/tavrel.png")
  [ "$size" = "${s}x${s}" ] || fail "the ${s}x${s} icon is $size"
done

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[[ $depends =~ (^|, )libc6\ \(\>=\ [0-9] ]] || fail "Depends lacks libc6 with a minimum version"
[[ $depends =~ (^|, )fonts-wqy-microhei($|,) ]] || fail "Depends lacks fonts-wqy-microhei"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the .deb's version is not $version"
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 2 ] || fail "the .deb has no extended description"

bin=$root/usr/bin/tavrel
# (Read into a file first: grep -q on a pipe would stop readelf early and,
# with pipefail, fail the pipeline.)
readelf -h -l -S -d --dyn-syms -W "$bin" >"$tmp/readelf"
grep -q '\.symtab' "$tmp/readelf" && fail "/usr/bin/tavrel is not stripped"
grep -q 'Type: *DYN' "$tmp/readelf" || fail "/usr/bin/tavrel is not a position-independent executable"
grep -q 'GNU_RELRO' "$tmp/readelf" || fail "/usr/bin/tavrel has no RELRO segment"
grep -Eq 'BIND_NOW|FLAGS.*\bNOW\b' "$tmp/readelf" || fail "/usr/bin/tavrel is not linked with -z now"
grep -q '__stack_chk_fail' "$tmp/readelf" || fail "/usr/bin/tavrel has no stack protector"
# Fortified libc calls: the binary alone cannot show them (a call whose size the
# compiler proves safe stays plain, and the product may have no other), so the
# build says it: every object of the product compiled with _FORTIFY_SOURCE=2.
for target in app/CMakeFiles/tavrel app/CMakeFiles/tavrel_app services/CMakeFiles/tavrel_services \
              text/CMakeFiles/tavrel_text platform/CMakeFiles/tavrel_x11; do
  grep -q -- '-D_FORTIFY_SOURCE=2' "build/linux/$target.dir/flags.make" ||
    fail "build/linux/$target was not compiled with _FORTIFY_SOURCE=2"
done

# Debian's compressed documents carry no file name or time stamp (gzip -9n).
for gz in usr/share/doc/tavrel/changelog.gz usr/share/man/man1/tavrel.1.gz; do
  file -b "$root/$gz" | grep ', was "' >/dev/null && fail "/$gz stores a file name (not made with gzip -n)"
done
zcat "$root/usr/share/doc/tavrel/changelog.gz" >"$tmp/changelog"
[ "$(dpkg-parsechangelog -l "$tmp/changelog" -S Version)" = "$version" ] || fail "the changelog's newest entry is not $version"
zcat "$root/usr/share/man/man1/tavrel.1.gz" | grep '^\.TH TAVREL 1 ' >/dev/null || fail "the man page is not tavrel(1)"
grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
  "$root/usr/share/doc/tavrel/copyright" || fail "the copyright file is not machine-readable"

echo "== lintian"
lintian --fail-on error --display-info --pedantic --color never "$deb" >"$tmp/lintian" 2>&1 || {
  grep -v 'running with root privileges' "$tmp/lintian"; fail "lintian found errors"; }
grep -v 'running with root privileges' "$tmp/lintian" || true
echo "lintian: $(grep -c '^E: ' "$tmp/lintian" || true) errors, $(grep -c '^W: ' "$tmp/lintian" || true) warnings, $(grep -Ec '^[IP]: ' "$tmp/lintian" || true) infos/pedantic"

echo "== desktop entry and AppStream metadata"
desktop=$root/usr/share/applications/org.example.tavrel.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
grep -qx 'Exec=tavrel' "$desktop" || fail "the desktop entry does not run tavrel"
grep -qx 'Icon=tavrel' "$desktop" || fail "the desktop entry's icon is not tavrel"
grep -qx 'StartupWMClass=Tavrel' "$desktop" || fail "the desktop entry lacks StartupWMClass=Tavrel"
metainfo=$root/usr/share/metainfo/org.example.tavrel.metainfo.xml
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli rejects the metainfo"
grep -q "<launchable type=\"desktop-id\">org.example.tavrel.desktop</launchable>" "$metainfo" ||
  fail "the metainfo does not launch org.example.tavrel.desktop"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"

# --- the zip -------------------------------------------------------------------
echo "== Windows zip"
listing=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
[ "$listing" = "LICENSE.txt README.txt THIRD_PARTY_NOTICES.txt tavrel.exe " ] ||
  fail "the zip holds: $listing"
unzip -q "$zip" -d "$tmp/zip"
[ "$(head -c 3 "$tmp/zip/README.txt" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "README.txt has no UTF-8 byte order mark"
for f in README.txt LICENSE.txt THIRD_PARTY_NOTICES.txt; do
  [ "$(grep -c $'\r$' "$tmp/zip/$f")" = "$(wc -l <"$tmp/zip/$f")" ] || fail "$f has lines not ended by CR LF"
done
grep -q 'F10' "$tmp/zip/README.txt" && grep -q 'GBK' "$tmp/zip/README.txt" || fail "README.txt does not explain the keys and GBK scripts"
grep -q 'winpthreads' "$tmp/zip/THIRD_PARTY_NOTICES.txt" && grep -q 'GCC RUNTIME LIBRARY EXCEPTION' "$tmp/zip/THIRD_PARTY_NOTICES.txt" ||
  fail "THIRD_PARTY_NOTICES.txt lacks winpthreads or the GCC Runtime Library Exception"

exe=$tmp/zip/tavrel.exe
system='^(kernel32|user32|gdi32|comdlg32|comctl32|advapi32|shell32|ole32|shcore|uxtheme|msvcrt|ntdll|imm32|winmm)\.dll$'
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ {print tolower($3)}')
echo "tavrel.exe $(stat -c %s "$exe") bytes, imports:" $imports
for dll in $imports; do
  [[ $dll =~ $system ]] || fail "tavrel.exe imports a non-system DLL: $dll"
done
x86_64-w64-mingw32-windres -i "$exe" -O rc >"$tmp/exe.rc"
grep -q 'RT_GROUP_ICON' "$tmp/exe.rc" || fail "tavrel.exe has no icon"
commas=$(echo "$version.0" | cut -d. -f1-4 | sed 's/\./, /g')
grep -q "FILEVERSION $commas\$" "$tmp/exe.rc" || fail "tavrel.exe's FILEVERSION is not $commas"
grep -q "VALUE \"ProductVersion\", \"$version\"" "$tmp/exe.rc" || fail "tavrel.exe's ProductVersion is not $version"
grep -aq "name=\"org.example.tavrel\" version=\"$version.0\"" "$exe" || fail "tavrel.exe's manifest is not version $version.0"
echo "tavrel.exe: icon, version $version, system DLLs only"

if [ "${TAVREL_FRESH_ROOT:-0}" = 1 ]; then
  bash scripts/check_install.sh "$deb"
else
  echo "install check: skipped; it installs the .deb, so it runs only in a throwaway root (bash scripts/fresh-root.sh bash scripts/test.sh)"
fi
echo "packages: ok"
