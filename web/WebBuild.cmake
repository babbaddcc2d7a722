# The web build's half of the top-level CMakeLists.txt (included when the toolchain is Emscripten's):
# the same libraries as the desktop from web/Toolchain.cmake's wasm32 folders, and the browser's own
# parts standing in for the rest under the desktop's target names, so that src/ links the same targets.
# Only the program is built: tools, tests and benchmarks are the desktop's.
set(VELMORA_BUILD_TESTS OFF)
set(VELMORA_BUILD_BENCH OFF)
# The page's files hold the scene data at /assets, the path the program is given.
set(VELMORA_ASSET_DIR "/assets")

find_package(SQLite3 REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(CLI11 REQUIRED)
find_package(glm REQUIRED)
find_package(tomlplusplus REQUIRED)
find_package(SDL2 CONFIG REQUIRED)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
find_package(TinyGLTF REQUIRED)
find_package(Freetype REQUIRED)
find_package(harfbuzz REQUIRED)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
find_package(stb REQUIRED)

# C++ exceptions carry the game's errors as on the desktop; Emscripten turns them off unless asked.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

# The stand-ins. WebGL 2 through Emscripten's GLES 3 headers (web/include/epoxy/gl.h), Web Audio through
# Emscripten's OpenAL, Fetch for HTTPS (src/platform/web/HttpClientWeb.cpp, which needs neither libcurl
# nor OpenSSL), one bundled font instead of fontconfig, and no threads.
add_library(velmora_web_gl INTERFACE)
target_include_directories(velmora_web_gl SYSTEM INTERFACE ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_options(velmora_web_gl INTERFACE -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2)
add_library(PkgConfig::EPOXY ALIAS velmora_web_gl)
add_library(velmora_web_openal INTERFACE)
target_include_directories(velmora_web_openal SYSTEM INTERFACE ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(velmora_web_openal INTERFACE openal)
add_library(PkgConfig::OPENAL ALIAS velmora_web_openal)
add_library(velmora_web_fetch INTERFACE)
target_link_options(velmora_web_fetch INTERFACE -sFETCH=1)
add_library(CURL::libcurl ALIAS velmora_web_fetch)
add_library(velmora_web_none INTERFACE)
foreach(_target OpenSSL::Crypto OpenSSL::SSL Fontconfig::Fontconfig Threads::Threads)
  add_library(${_target} ALIAS velmora_web_none)
endforeach()
add_library(stb INTERFACE)
target_link_libraries(stb INTERFACE stb::stb)

add_subdirectory(src)
