# The web build: Debian's Emscripten, with the wasm32 libraries that scripts/web-deps.sh builds.
#   cmake -S . -B build-web -DCMAKE_TOOLCHAIN_FILE=web/Toolchain.cmake -DVELMORA_WEB_PREFIXES_FILE=...
# (scripts/web.sh does this). Only the listed library folders and Emscripten's own sysroot are searched,
# so no host header or library can slip into the build.
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

if(NOT VELMORA_WEB_PREFIXES_FILE)
  set(VELMORA_WEB_PREFIXES_FILE "$ENV{VELMORA_WEB_PREFIXES_FILE}")
endif()
if(NOT EXISTS "${VELMORA_WEB_PREFIXES_FILE}")
  message(FATAL_ERROR "VELMORA_WEB_PREFIXES_FILE names no file (\"${VELMORA_WEB_PREFIXES_FILE}\"): run scripts/web-deps.sh")
endif()
include("${VELMORA_WEB_PREFIXES_FILE}")
# Try-compiles see the same settings.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELMORA_WEB_PREFIXES_FILE)

# Searches re-root every prefix under each root in turn: ours come first, so that our SDL2 wins over the
# configuration file of Emscripten's own SDL2 port in its sysroot (which would download the port).
list(PREPEND CMAKE_FIND_ROOT_PATH ${VELMORA_WEB_PREFIXES})
set(_velmora_pkgconfig "")
foreach(_prefix IN LISTS VELMORA_WEB_PREFIXES)
  list(APPEND _velmora_pkgconfig "${_prefix}/lib/pkgconfig" "${_prefix}/share/pkgconfig")
endforeach()
list(JOIN _velmora_pkgconfig ":" _velmora_pkgconfig)
set(ENV{PKG_CONFIG_LIBDIR} "${_velmora_pkgconfig}")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Debian's emcc runs its JavaScript optimiser with the system's node modules (acorn): at configure time,
# and through a launcher when the build links, whatever the environment of the build tool.
set(ENV{NODE_PATH} /usr/share/nodejs)
foreach(_language C CXX)
  set(CMAKE_${_language}_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
endforeach()

# The page loads velmora.js itself (web/page.js): WebGL 2 only, memory that grows, a browser only.
set(CMAKE_EXE_LINKER_FLAGS_INIT
  "-sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2 -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web")
