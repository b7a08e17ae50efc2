# The PC's fonts (code page 437, 8 x 8 and 8 x 16) are made at build time
# from Linux console fonts (Debian's console-setup-linux: the VGA-style fonts,
# public domain or under a permissive licence) by tools/mkfont; the few glyphs
# none of them has are drawn in data/fonts/.  Sets QBX_GENERATED (the folder
# of generated sources) and QBX_FONT_TABLES (the tables, for qbx_shared).
set(QBX_CONSOLEFONTS /usr/share/consolefonts CACHE PATH "Where the Linux console fonts are")
set(QBX_FONTS8 FullCyrSlav-VGA8 FullGreek-VGA8 Uni2-VGA8)
set(QBX_FONTS16 FullGreek-VGA16 FullCyrSlav-VGA16 Uni2-VGA16)
foreach(_f ${QBX_FONTS8} ${QBX_FONTS16})
  if(NOT EXISTS ${QBX_CONSOLEFONTS}/${_f}.psf.gz)
    message(FATAL_ERROR "The console font ${QBX_CONSOLEFONTS}/${_f}.psf.gz is missing: "
                        "install Debian's console-setup-linux (apt-get install console-setup-linux).")
  endif()
endforeach()
set(QBX_GENERATED ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${QBX_GENERATED}/pc)
set(QBX_FONT_TABLES)
foreach(_h 8 16)
  set(_out ${QBX_GENERATED}/pc/font8x${_h}.inc)
  set(_in)
  foreach(_f ${QBX_FONTS${_h}})
    list(APPEND _in ${QBX_CONSOLEFONTS}/${_f}.psf.gz)
  endforeach()
  add_custom_command(OUTPUT ${_out}
    COMMAND mkfont kFontTable ${_h} ${_out} ${CMAKE_SOURCE_DIR}/data/fonts/drawn8x${_h}.txt ${_in}
    DEPENDS mkfont ${CMAKE_SOURCE_DIR}/data/fonts/drawn8x${_h}.txt ${_in}
    COMMENT "Font table 8 x ${_h}")
  list(APPEND QBX_FONT_TABLES ${_out})
endforeach()
