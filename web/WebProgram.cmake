# The page's program (included by src/CMakeLists.txt in the web build): src/app/web/ instead of the
# desktop's command line, and the files the page packs with it. The page (web/page.js) loads velmora.js,
# which fetches velmora.wasm and velmora.data.
file(GLOB VELMORA_WEB_APP_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/app/web/*.cpp)
set_property(TARGET velmora PROPERTY SOURCES ${VELMORA_WEB_APP_SOURCES})

# The one font the drawn UI uses, bundled where fontconfig would have found it on the desktop.
set(VELMORA_WEB_FONT /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf)
if(NOT EXISTS ${VELMORA_WEB_FONT})
  message(FATAL_ERROR "${VELMORA_WEB_FONT} is missing: install fonts-dejavu-core")
endif()
target_compile_definitions(velmora PRIVATE VELMORA_VERSION="${PROJECT_VERSION}")
target_link_options(velmora PRIVATE
  "SHELL:--preload-file ${PROJECT_SOURCE_DIR}/assets@/assets"
  "SHELL:--preload-file ${VELMORA_WEB_FONT}@/fonts/DejaVuSans-Bold.ttf"
  -lidbfs.js
  -sEXPORTED_FUNCTIONS=_main,_malloc,_free
  -sEXPORTED_RUNTIME_METHODS=lengthBytesUTF8,stringToUTF8,UTF8ToString
  -sINITIAL_MEMORY=67108864)
set_property(TARGET velmora APPEND PROPERTY LINK_DEPENDS ${VELMORA_WEB_FONT})
