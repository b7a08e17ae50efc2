# The tools that run during the build: mkfont (the font tables, fonts.cmake)
# and mkbit (the sprites, data/CMakeLists.txt).  A native build makes them; a
# cross build (Windows, the web page) runs them on this machine, built for it
# beforehand (tools/cross-build.sh makes them), from QBX_HOST_TOOLS.
if(CMAKE_CROSSCOMPILING)
  set(QBX_HOST_TOOLS "" CACHE PATH "Where the build machine's mkfont and mkbit are (cross builds)")
  foreach(_t mkfont mkbit)
    if(NOT EXISTS ${QBX_HOST_TOOLS}/${_t})
      message(FATAL_ERROR "A cross build needs -DQBX_HOST_TOOLS=DIR with ${_t} built for this machine "
                          "(tools/cross-build.sh makes it).")
    endif()
    add_executable(${_t} IMPORTED)
    set_target_properties(${_t} PROPERTIES IMPORTED_LOCATION ${QBX_HOST_TOOLS}/${_t})
  endforeach()
else()
  find_package(ZLIB REQUIRED)
  add_executable(mkfont ${CMAKE_SOURCE_DIR}/tools/mkfont.cpp ${CMAKE_SOURCE_DIR}/src/pc/cp437.cpp)
  target_include_directories(mkfont PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(mkfont PRIVATE ZLIB::ZLIB)
  add_executable(mkbit ${CMAKE_SOURCE_DIR}/tools/mkbit.cpp)
endif()
