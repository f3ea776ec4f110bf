#!/usr/bin/env bash
# An installation as a host meets it. Steps, each a test of its own:
#   install  installs the build into a fresh prefix, then moves the prefix
#            elsewhere, so that nothing may depend on where it was made;
#   headers  compiles every installed header alone, as C11 and as C++17;
#   host     builds a C host through pkg-config alone and runs it from the
#            moved prefix: it authors a disc and draws a title, and every
#            shared object it ran with came from the prefix or the system;
#   package  builds the same host through find_package(qnsystem).
# Settings come from CTest: QN_BINARY_DIR, QN_SOURCE_DIR, QN_WORK, CC, CXX,
# QN_HOST_FLAGS (the sanitizer flags of the build), QN_TITLEFIXTURE.
set -euo pipefail
step=${1:?usage: install_test.sh install|headers|host|package}
work=${QN_WORK:?}
prefix=$work/moved/prefix
fail() { echo "install test: $*" >&2; exit 1; }

case $step in
install)
  rm -rf "$work"
  mkdir -p "$work/moved"
  cmake --install "$QN_BINARY_DIR" --prefix "$work/first" > "$work/install.log"
  mv "$work/first" "$prefix"
  for lib in Lettrino qnvelmreq qndvdvideo vmotion velmguicommon opbridge zxfeature qnftsupport qnvelmres zxstublib; do
    [ -L "$prefix/lib/lib$lib.so" ] || fail "no link name lib$lib.so"
    soname=$(readelf -d "$prefix/lib/lib$lib.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [ "$soname" = "lib$lib.so.1" ] || fail "lib$lib.so has the soname '$soname'"
    [ -e "$prefix/lib/$soname" ] || fail "no $soname"
    [ -f "$prefix/lib/pkgconfig/$lib.pc" ] || fail "no $lib.pc"
  done
  # No installed object may name a folder of the build machine in its search path.
  while IFS= read -r -d '' elf; do
    path=$(readelf -d "$elf" 2>/dev/null | awk -F'[][]' '/\((RUNPATH|RPATH)\)/ {print $2}')
    [ -n "$path" ] || continue
    for entry in ${path//:/ }; do
      case $entry in '$ORIGIN'|'$ORIGIN/'*) ;; *) fail "$elf searches $entry" ;; esac
    done
  done < <(find "$prefix/lib" -name '*.so*' -type f -print0)
  [ -f "$prefix/lib/qnsystem/stand-ins/libqntask.so" ] || fail "the stand-ins are not in their own folder"
  [ ! -e "$prefix/lib/libqntask.so" ] || fail "a stand-in lies beside the libraries"
  [ -f "$prefix/share/qnsystem/locale/english_lettrino_txt.res" ] || fail "no string table in share/qnsystem"
  ;;
headers)
  cflags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags Lettrino)
  count=0
  for header in "$prefix"/include/qnsystem/*.h; do
    name=$(basename "$header")
    # shellcheck disable=SC2086
    printf '#include "%s"\n' "$name" | "$CC" -std=c11 -Wall -Wextra -Werror $cflags -fsyntax-only -x c - ||
      fail "$name does not compile alone as C11"
    # shellcheck disable=SC2086
    printf '#include "%s"\n' "$name" | "$CXX" -std=c++17 -Wall -Wextra -Werror $cflags -fsyntax-only -x c++ - ||
      fail "$name does not compile alone as C++17"
    count=$((count + 1))
  done
  [ "$count" -ge 13 ] || fail "only $count headers are installed"
  ;;
host|package)
  out=$work/$step
  rm -rf "$out"
  mkdir -p "$out"
  if [ "$step" = host ]; then
    export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
    # shellcheck disable=SC2046,SC2086
    "$CC" -std=c11 -Wall -Wextra -Werror $QN_HOST_FLAGS -o "$out/host" "$QN_SOURCE_DIR/tests/install/host.c" \
      $(pkg-config --cflags --libs Lettrino qndvdvideo qnsystem-standins)
  else
    cat > "$out/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(host C)
find_package(qnsystem 1 REQUIRED)
add_executable(host $QN_SOURCE_DIR/tests/install/host.c)
target_compile_options(host PRIVATE -Wall -Wextra -Werror $QN_HOST_FLAGS)
target_link_options(host PRIVATE $QN_HOST_FLAGS)
target_link_libraries(host PRIVATE qnsystem::Lettrino qnsystem::qndvdvideo qnsystem::standins)
CMAKE
    cmake -S "$out" -B "$out/build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$CC" > "$out/cmake.log" ||
      { cat "$out/cmake.log"; fail "find_package(qnsystem) failed"; }
    cmake --build "$out/build" > "$out/build.log" || { cat "$out/build.log"; fail "the host does not build"; }
    cp "$out/build/host" "$out/host"
  fi
  # The host's installation root: the installed data, a stored title and a font.
  root=$out/root
  mkdir -p "$root"
  cp -r "$prefix/share/qnsystem/." "$root/"
  QNHOME=$root "$QN_TITLEFIXTURE" 0x5A17 > /dev/null
  ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 25 -c:v mpeg2video -g 12 -bf 0 \
    -f mpeg2video "$out/title.m2v" < /dev/null
  ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 -ac 2 -f s16le "$out/title.pcm" < /dev/null
  env -i PATH=/usr/bin:/bin HOME="$out" QNHOME="$root" LD_LIBRARY_PATH="$prefix/lib" \
    ${ASAN_OPTIONS:+ASAN_OPTIONS=$ASAN_OPTIONS} ${UBSAN_OPTIONS:+UBSAN_OPTIONS=$UBSAN_OPTIONS} \
    ${TSAN_OPTIONS:+TSAN_OPTIONS=$TSAN_OPTIONS} \
    "$out/host" "$out/title.m2v" "$out/title.pcm" "$out/disc" 0x5A17 > "$out/host.log" ||
    { cat "$out/host.log"; fail "the host failed"; }
  cat "$out/host.log"
  for f in VIDEO_TS/VIDEO_TS.IFO VIDEO_TS/VTS_01_0.IFO VIDEO_TS/VTS_01_1.VOB udffs_dvd.img; do
    [ -s "$out/disc/$f" ] || fail "the disc has no $f"
  done
  grep -q '^disc: [1-9]' "$out/host.log" || fail "no disc was authored"
  grep -q '^title: [1-9]' "$out/host.log" || fail "the title drew nothing"
  # Every object of the system the host ran with came from the moved prefix.
  for lib in libLettrino.so.1 libqndvdvideo.so.1 libopbridgecommon.so libqntask.so; do
    grep -q "^object: $prefix/.*/$lib\$" "$out/host.log" || fail "$lib did not come from the prefix"
  done
  if grep '^object: ' "$out/host.log" | grep -v -e "^object: $prefix/" -e '^object: /lib' -e '^object: /usr/lib' \
       -e 'linux-vdso'; then
    fail "the host ran with objects from outside the prefix and the system"
  fi
  ;;
*) fail "unknown step $step" ;;
esac
