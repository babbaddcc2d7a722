#!/usr/bin/env bash
# Installs what the web build needs and builds its libraries for wasm32 from Debian's source packages of
# the same versions the desktop build installs: scripts/web-deps.sh [OUT.cmake]
#
# Each library lands in ${VELMORA_WEB_CACHE:-~/.cache/velmora-web}/emcc-<version>/<package>-<version>/
# (include/, lib/), built once: a second run finds the folder and builds nothing. The header-only
# libraries are copied from their Debian packages into such folders too, so the web build never puts the
# host's /usr/include on its path. OUT.cmake (default: the cache's prefixes.cmake) receives the list of
# those folders for web/Toolchain.cmake. VELMORA_WEB_JOBS sets the parallel jobs (default: nproc).
# Build times go to <cache>/times.log.
set -euo pipefail
cd "$(dirname "$0")/.."

# The web build's own install list; the desktop's is scripts/install-deps.sh.
WEB_PACKAGES=(
  emscripten chromium nodejs cmake ninja-build make gcc libc6-dev dpkg-dev tcl
  libglm-dev nlohmann-json3-dev libtomlplusplus-dev libcli11-dev fonts-dejavu-core
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

missing=()
for package in "${WEB_PACKAGES[@]}"; do installed "$package" || missing+=("$package"); done
# Debian's nodejs comes without npm; a nodejs package that brings its own npm needs no second one.
command -v npm > /dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}" >&2
  $SUDO apt-get update -q >&2
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
fi

# Debian's emcc runs its JavaScript optimiser with the system's node modules (acorn).
export NODE_PATH=/usr/share/nodejs
jobs=${VELMORA_WEB_JOBS:-$(nproc 2>/dev/null || echo 2)}
emcc_version=$(emcc -dumpversion)
cache=${VELMORA_WEB_CACHE:-$HOME/.cache/velmora-web}/emcc-$emcc_version
out=${1:-$cache/prefixes.cmake}
mkdir -p "$cache/sources"
times="$cache/times.log"

# "SOURCE VERSION" of a binary package: the installed version when there is one (what the desktop build
# compiles against), otherwise the one apt would install.
source_of() {
  local binary=$1 version
  version=$(dpkg-query -W -f='${Status} ${Version}' "$binary" 2>/dev/null |
    sed -n 's/^install ok installed //p')
  if [ -z "$version" ]; then
    version=$(apt-cache policy "$binary" | awk '/Candidate:/ { print $2 }')
  fi
  if [ -z "$version" ] || [ "$version" = "(none)" ]; then
    echo "no version of $binary is known to apt" >&2
    return 1
  fi
  apt-cache show --no-all-versions "$binary=$version" | awk -v b="$binary" -v v="$version" '
    /^Source:/ { s = $2; if ($3 != "") { sv = $3; gsub(/[()]/, "", sv) } }
    END { print (s != "" ? s : b), (sv != "" ? sv : v) }'
}

# Adds deb-src entries for the suites the deb entries name, once.
ensure_deb_src() {
  if apt-cache showsrc libsdl2 2>/dev/null | grep -q '^Package:'; then return; fi
  local list=/etc/apt/sources.list.d/velmora-deb-src.sources
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $SUDO tee "$list" > /dev/null
  else
    grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      $SUDO tee /etc/apt/sources.list.d/velmora-deb-src.list > /dev/null
  fi
  $SUDO apt-get update -q >&2
}

# Unpacks SOURCE=VERSION with Debian's patches applied into DIR.
unpack() {
  local source=$1 version=$2 dir=$3
  local plain=${version#*:}
  local dsc="$cache/sources/${source}_${plain}.dsc"
  if [ ! -f "$dsc" ]; then
    ensure_deb_src
    (cd "$cache/sources" && apt-get source -q --download-only "$source=$version" > /dev/null)
  fi
  rm -rf "$dir"
  dpkg-source -q -x --no-check "$dsc" "$dir" > /dev/null
}

emcmake_build() { # SOURCE_DIR PREFIX [cmake options...]
  local dir=$1 prefix=$2
  shift 2
  emcmake cmake -S "$dir" -B "$dir/build-wasm" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_INCLUDEDIR=include -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF "$@" > "$dir/configure.log" 2>&1 ||
    { tail -40 "$dir/configure.log" >&2; return 1; }
  cmake --build "$dir/build-wasm" -j "$jobs" > "$dir/build.log" 2>&1 || { tail -40 "$dir/build.log" >&2; return 1; }
  cmake --install "$dir/build-wasm" > /dev/null
}

build_libsdl2() {
  emcmake_build "$1" "$2" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF
}

build_freetype() {
  # The game's one font is a plain TrueType file: no compressed or colour-bitmap font support is needed.
  emcmake_build "$1" "$2" -DFT_DISABLE_ZLIB=TRUE -DFT_DISABLE_BZIP2=TRUE -DFT_DISABLE_PNG=TRUE \
    -DFT_DISABLE_HARFBUZZ=TRUE -DFT_DISABLE_BROTLI=TRUE
}

build_harfbuzz() {
  # (Its CMake file reads CMAKE_INSTALL_INCLUDEDIR before setting it, hence the explicit one above.)
  # The game shapes with HarfBuzz's own font functions and draws glyphs with FreeType: no hb-ft needed.
  emcmake_build "$1" "$2" -DHB_HAVE_FREETYPE=OFF -DHB_HAVE_GLIB=OFF -DHB_HAVE_GOBJECT=OFF -DHB_HAVE_ICU=OFF \
    -DHB_BUILD_UTILS=OFF -DHB_BUILD_SUBSET=OFF -DHB_BUILD_TESTS=OFF
}

build_bullet() {
  # Single precision, as Debian's desktop package.
  emcmake_build "$1" "$2" -DUSE_DOUBLE_PRECISION=OFF -DBUILD_BULLET3=OFF -DBUILD_EXTRAS=OFF \
    -DBUILD_BULLET2_DEMOS=OFF -DBUILD_CPU_DEMOS=OFF -DBUILD_OPENGL3_DEMOS=OFF -DBUILD_UNIT_TESTS=OFF \
    -DBUILD_PYBULLET=OFF -DBUILD_ENET=OFF -DBUILD_CLSOCKET=OFF -DUSE_GRAPHICAL_BENCHMARK=OFF -DINSTALL_LIBS=ON
}

build_libsndfile() {
  # The clips are 16-bit PCM WAV files: libsndfile's own readers suffice, no codec libraries.
  emcmake_build "$1" "$2" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_REGTEST=OFF \
    -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF \
    -DENABLE_PACKAGE_CONFIG=ON
}

build_sqlite3() {
  # The amalgamation is generated by the source tree's own host tools, then compiled for wasm. No threads
  # (the page runs the game on one thread) and no loadable extensions.
  local dir=$1 prefix=$2
  (cd "$dir" && mkdir -p build-host && cd build-host && ../configure --disable-tcl > ../configure.log 2>&1 &&
    make -j "$jobs" sqlite3.c sqlite3.h > ../build.log 2>&1) || { tail -40 "$dir/build.log" >&2; return 1; }
  mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
  emcc -O2 -DNDEBUG -DSQLITE_THREADSAFE=0 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_DQS=0 \
    -c "$dir/build-host/sqlite3.c" -o "$dir/build-host/sqlite3.o"
  emar rcs "$prefix/lib/libsqlite3.a" "$dir/build-host/sqlite3.o"
  cp "$dir/build-host/sqlite3.h" "$dir/src/sqlite3ext.h" "$prefix/include/" 2> /dev/null ||
    cp "$dir/build-host/sqlite3.h" "$prefix/include/"
  local version
  version=$(sed -n 's/^#define SQLITE_VERSION *"\(.*\)"/\1/p' "$prefix/include/sqlite3.h")
  printf 'prefix=%s\nName: SQLite\nDescription: SQL database engine\nVersion: %s\nLibs: -L${prefix}/lib -lsqlite3\nCflags: -I${prefix}/include\n' \
    "$prefix" "$version" > "$prefix/lib/pkgconfig/sqlite3.pc"
}

# A CMake package file for a static library we compiled ourselves, relocatable with its folder.
write_config() { # PREFIX PACKAGE TARGET LIBRARY_FILE
  local prefix=$1 package=$2 target=$3 library=$4
  mkdir -p "$prefix/lib/cmake/$package"
  cat > "$prefix/lib/cmake/$package/${package}Config.cmake" << EOF
get_filename_component(_prefix "\${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET $target)
  add_library($target STATIC IMPORTED)
  set_target_properties($target PROPERTIES
    IMPORTED_LOCATION "\${_prefix}/lib/$library"
    INTERFACE_INCLUDE_DIRECTORIES "\${_prefix}/include")
endif()
EOF
}

build_libstb() {
  # Debian ships stb as a shared library built from the headers; the same, static, for wasm.
  local dir=$1 prefix=$2
  mkdir -p "$prefix/include/stb" "$prefix/lib"
  cp "$dir"/stb_*.h "$prefix/include/stb/"
  printf '#define STB_IMAGE_IMPLEMENTATION\n#include "stb_image.h"\n#define STB_IMAGE_WRITE_IMPLEMENTATION\n#include "stb_image_write.h"\n' \
    > "$dir/stb-wasm.c"
  emcc -O2 -DNDEBUG -I"$dir" -c "$dir/stb-wasm.c" -o "$dir/stb-wasm.o"
  emar rcs "$prefix/lib/libstb.a" "$dir/stb-wasm.o"
  write_config "$prefix" stb stb::stb libstb.a
}

build_tinygltf() {
  # Built against the stb and nlohmann-json copies of the web build, with its image loading left to them.
  local dir=$1 prefix=$2
  mkdir -p "$prefix/include" "$prefix/lib"
  # Its own tiny_gltf.cc also compiles stb's image code, which libstb already holds once.
  printf '#define TINYGLTF_IMPLEMENTATION\n#include "tiny_gltf.h"\n' > "$dir/tinygltf-wasm.cc"
  em++ -std=c++17 -O2 -DNDEBUG -fexceptions -I"$dir" -I"$prefixes_stb/include" -I"$prefixes_stb/include/stb" \
    -I"$prefixes_json/include" -c "$dir/tinygltf-wasm.cc" -o "$dir/tiny_gltf.o"
  emar rcs "$prefix/lib/libtinygltf.a" "$dir/tiny_gltf.o"
  cp "$dir/tiny_gltf.h" "$prefix/include/"
  write_config "$prefix" TinyGLTF TinyGLTF::TinyGLTF libtinygltf.a
}

# Header-only libraries: Debian's headers as they are, with their relocatable CMake files.
copy_headers() { # BINARY_PACKAGE PREFIX
  local binary=$1 prefix=$2
  mkdir -p "$prefix"
  dpkg-query -L "$binary" | while read -r file; do
    case "$file" in
      /usr/include/*) [ -f "$file" ] && install -D -m 644 "$file" "$prefix/include/${file#/usr/include/}" ;;
      /usr/share/cmake/*) [ -f "$file" ] && install -D -m 644 "$file" "$prefix/share/cmake/${file#/usr/share/cmake/}" ;;
    esac
  done
  if [ "$binary" = libtomlplusplus-dev ]; then
    # Debian's CMake file points at its shared library; for wasm the headers serve on their own.
    mkdir -p "$prefix/share/cmake/tomlplusplus"
    cat > "$prefix/share/cmake/tomlplusplus/tomlplusplusConfig.cmake" << 'EOF'
get_filename_component(_toml_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET tomlplusplus::tomlplusplus)
  add_library(tomlplusplus::tomlplusplus INTERFACE IMPORTED)
  set_target_properties(tomlplusplus::tomlplusplus PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_toml_prefix}/include")
endif()
EOF
  fi
}

prefixes=()
# BINARY_PACKAGE: builds (or finds) its source's wasm form; sets $prefix.
provide() {
  local binary=$1 kind=$2 line source version
  line=$(source_of "$binary")
  read -r source version <<< "$line"
  prefix="$cache/${source}-${version//:/_}"
  prefixes+=("$prefix")
  # Installed in place (pkg-config files name their prefix), complete once the stamp is there.
  if [ -f "$prefix/.complete" ]; then return; fi
  rm -rf "$prefix"
  local start=$SECONDS
  if [ "$kind" = headers ]; then
    copy_headers "$binary" "$prefix"
  else
    local dir="$cache/build/${source}-${version//:/_}"
    mkdir -p "$cache/build"
    echo "building $source $version for wasm32" >&2
    unpack "$source" "$version" "$dir"
    "build_${source//[^a-z0-9]/_}" "$dir" "$prefix"
    rm -rf "$dir" "$cache/build"/*.orig*.tar.*
  fi
  touch "$prefix/.complete"
  printf '%s %s %ds (%s jobs, %s)\n' "$source" "$version" $((SECONDS - start)) "$jobs" "$(date -u +%FT%TZ)" >> "$times"
  tail -1 "$times" >&2
}

provide libglm-dev headers
provide libtomlplusplus-dev headers
provide libcli11-dev headers
provide nlohmann-json3-dev headers
prefixes_json=$prefix
provide libstb-dev source
prefixes_stb=$prefix
provide libtinygltf-dev source
provide libsqlite3-dev source
provide libsndfile1-dev source
provide libfreetype-dev source
provide libharfbuzz-dev source
provide libbullet-dev source
provide libsdl2-dev source

mkdir -p "$(dirname "$out")"
{
  echo "# Written by scripts/web-deps.sh: the wasm32 library folders of the web build."
  printf 'set(VELMORA_WEB_PREFIXES\n'
  printf '  "%s"\n' "${prefixes[@]}"
  printf ')\n'
} > "$out"
echo "$out"
