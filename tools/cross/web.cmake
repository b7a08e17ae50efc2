# The terminal as a web page (emscripten; tools/cross/web.sh runs this build
# through emcmake).  Only qbxterm is built: the shared and the terminal's
# libraries as on Linux, with the host files that need Linux (the window on
# SDL, the idle wait on eventfd and poll, the clock's sleep, the file locks,
# the SSH and RLogin lines) replaced by the browser's in src/pc/host/web/.
#
# QBX_HOST_TOOLS names a folder with mkfont and mkbit built for this machine
# (they run during the build; tools/buildtools.cmake).  Needs the static
# zlib, libpng and libtelnet built with emcc, found through pkg-config
# (PKG_CONFIG_LIBDIR).
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(TELNET REQUIRED IMPORTED_TARGET libtelnet)

# JavaScript exceptions (the mode that works with Asyncify): a halt is a C++
# exception that unwinds through waits that slept.
add_compile_options(-fexceptions)

include(${CMAKE_SOURCE_DIR}/tools/buildtools.cmake)
include(${CMAKE_SOURCE_DIR}/data/fonts.cmake)

# The host files the page shares with Linux (they build with emscripten's C
# library); the rest of src/pc/host (the window on SDL, the idle wait on
# eventfd, sleeping, file locks, the door's --try host, and any file added
# there later) is Linux's own, and the browser's is in src/pc/host/web/.
set(QBX_HOST_SHARED callout.cpp callsocket.cpp childexec.cpp console.cpp displayhost.cpp hostclock.cpp hostfs.cpp hoststart.cpp
  line.cpp lineaddr.cpp linefd.cpp lineendpoints.cpp lineinherit.cpp linetelnet.cpp noprograms.cpp options.cpp
  screenimage.cpp setup.cpp signals.cpp ttyconsole.cpp)
list(FILTER QBX_SHARED_SOURCES EXCLUDE REGEX "/src/pc/host/")
foreach(_f ${QBX_HOST_SHARED})
  list(APPEND QBX_SHARED_SOURCES ${CMAKE_SOURCE_DIR}/src/pc/host/${_f})
endforeach()
file(GLOB QBX_WEB_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/pc/host/web/*.cpp)
list(REMOVE_ITEM QBX_WEB_SOURCES ${CMAKE_SOURCE_DIR}/src/pc/host/web/webmain.cpp)
add_library(qbx_shared STATIC ${QBX_SHARED_SOURCES} ${QBX_WEB_SOURCES} ${QBX_FONT_TABLES})
target_include_directories(qbx_shared PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_include_directories(qbx_shared PRIVATE ${QBX_GENERATED})
target_link_libraries(qbx_shared PUBLIC PkgConfig::PNG PkgConfig::TELNET)
# The libraries are outside emscripten's sysroot, where its find_library looks.
target_link_directories(qbx_shared PUBLIC ${PNG_LIBRARY_DIRS} ${TELNET_LIBRARY_DIRS})
target_compile_definitions(qbx_shared PUBLIC QBX_VERSION="${PROJECT_VERSION}")
if(QBX_TEST_HOOKS)
  target_compile_definitions(qbx_shared PUBLIC QBX_TEST_HOOKS=1)
endif()
# The installed data folder is where the page keeps its packed-in files.
set(QBX_WEB_DATADIR /usr/share/qbx93)
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/pc/host/setup.cpp PROPERTIES
  COMPILE_DEFINITIONS QBX_INSTALL_DATADIR="${QBX_WEB_DATADIR}")

# The remote lines' common part (addresses, the bounded connect) without
# SSH and RLogin: the page's kinds of line are its WebSocket gateways.
add_library(qbx_remoteline STATIC ${CMAKE_SOURCE_DIR}/src/pc/host/remote/connect.cpp
            ${CMAKE_SOURCE_DIR}/src/pc/host/remote/remoteaddr.cpp)
target_link_libraries(qbx_remoteline PUBLIC qbx_shared)

file(GLOB QBX_TERM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/term/*.cpp)
list(REMOVE_ITEM QBX_TERM_SOURCES ${CMAKE_SOURCE_DIR}/src/term/main.cpp)
add_library(qbx_term STATIC ${QBX_TERM_SOURCES})
target_link_libraries(qbx_term PUBLIC qbx_shared qbx_remoteline)

# The sprites and the driver file (data/, into ${CMAKE_BINARY_DIR}/data),
# packed into the page's files; data/'s own build files stay out of that
# folder.
set(QBX_DATA_OUT ${CMAKE_BINARY_DIR}/data)
add_subdirectory(${CMAKE_SOURCE_DIR}/data ${CMAKE_BINARY_DIR}/data-build)

# The page: qbxterm.html (ours), qbxterm.js and qbxterm.wasm in web/.
set(QBX_WEB_OUT ${CMAKE_BINARY_DIR}/web)
file(MAKE_DIRECTORY ${QBX_WEB_OUT})
add_executable(qbxterm ${CMAKE_SOURCE_DIR}/src/term/main.cpp ${CMAKE_SOURCE_DIR}/src/pc/host/web/webmain.cpp)
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/term/main.cpp PROPERTIES COMPILE_DEFINITIONS main=QbxWebMain)
add_dependencies(qbxterm qbxdata)
target_link_libraries(qbxterm PRIVATE qbx_term)
set_target_properties(qbxterm PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${QBX_WEB_OUT})
set(QBX_WEB_JS ${CMAKE_SOURCE_DIR}/src/pc/host/web/qbxweb.js)
set(QBX_WEB_TESTHOOKS false)
if(QBX_TEST_HOOKS)
  set(QBX_WEB_TESTHOOKS true)
endif()
target_link_options(qbxterm PRIVATE
  -O2
  -fexceptions
  -sASYNCIFY=1
  "-sASYNCIFY_IMPORTS=['qbx_web_sleep']"
  -sASYNCIFY_STACK_SIZE=262144
  -sALLOW_MEMORY_GROWTH=1
  -sTOTAL_STACK=1048576
  -sENVIRONMENT=web
  -sINVOKE_RUN=0
  -sEXIT_RUNTIME=1
  -sFORCE_FILESYSTEM=1
  "-sEXPORTED_RUNTIME_METHODS=['callMain','FS','IDBFS']"
  -lidbfs.js
  --js-library=${QBX_WEB_JS}
  "SHELL:--embed-file ${QBX_DATA_OUT}@${QBX_WEB_DATADIR}")
set_property(TARGET qbxterm APPEND PROPERTY LINK_DEPENDS ${QBX_WEB_JS} ${QBX_DATA_FILES})
configure_file(${CMAKE_SOURCE_DIR}/src/pc/host/web/qbxterm.html.in ${QBX_WEB_OUT}/qbxterm.html @ONLY)
