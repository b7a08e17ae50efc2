# Writes the README of QBXTERM.ZIP from its template, with the Debian packages
# a caller needs taken from what the built programs link, so that the list
# can never fall behind the link:
#   cmake -DTEMPLATE=README.in -DOUT=README -DREADELF=readelf
#         -DARCH=x86_64-linux-gnu "-DPROGRAMS=qbxterm;..." -P zipreadme.cmake
# Each program's needed libraries (readelf -d) are looked up in the package
# database (dpkg-query -S), preferring the copy in the multiarch directory
# ARCH; a program that is no ELF file (a Windows build) has no Debian
# packages and is passed over.  The template's @QBX_LINKED_PACKAGES@ becomes one
# line per package with the libraries it gives, @QBX_APT_PACKAGES@ the
# packages for apt-get; the rest of it (what no link shows, such as SDL2,
# which is opened at run time, and lrzsz's programs) is the template's own.
cmake_minimum_required(VERSION 3.20)
foreach(v TEMPLATE OUT READELF PROGRAMS)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "zipreadme.cmake: ${v} is not set")
  endif()
endforeach()

set(_packages "")
foreach(prog ${PROGRAMS})
  execute_process(COMMAND ${READELF} -d ${prog} OUTPUT_VARIABLE _dyn RESULT_VARIABLE _rc ERROR_QUIET)
  if(NOT _rc EQUAL 0)
    continue()
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" _lines "${_dyn}")
  foreach(l ${_lines})
    string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" _so "${l}")
    execute_process(COMMAND dpkg-query -S "*/${_so}" OUTPUT_VARIABLE _owners RESULT_VARIABLE _qrc ERROR_QUIET)
    set(_pkg "")
    if(_qrc EQUAL 0)
      string(REPLACE "\n" ";" _owners "${_owners}")
      foreach(o ${_owners})
        # "libssh-4:amd64: /usr/lib/x86_64-linux-gnu/libssh.so.4"
        if(o MATCHES "^([^:, ]+)(:[^:]+)?: (.*)$")
          set(_p ${CMAKE_MATCH_1})
          set(_path ${CMAKE_MATCH_3})
          get_filename_component(_base "${_path}" NAME)
          if(NOT _base STREQUAL _so)
            continue()
          endif()
          if(_pkg STREQUAL "" OR (ARCH AND _path MATCHES "/${ARCH}/"))
            set(_pkg ${_p})
            if(ARCH AND _path MATCHES "/${ARCH}/")
              break()
            endif()
          endif()
        endif()
      endforeach()
    endif()
    if(_pkg STREQUAL "")
      message(FATAL_ERROR "zipreadme.cmake: no Debian package holds ${_so}, which ${prog} needs")
    endif()
    if(NOT _pkg IN_LIST _packages)
      list(APPEND _packages ${_pkg})
      set(_libs_${_pkg} "")
    endif()
    if(NOT _so IN_LIST _libs_${_pkg})
      list(APPEND _libs_${_pkg} ${_so})
    endif()
  endforeach()
endforeach()

list(SORT _packages)
set(QBX_LINKED_PACKAGES "")
foreach(p ${_packages})
  string(REPLACE ";" ", " _l "${_libs_${p}}")
  string(LENGTH "${p}" _n)
  set(_pad "")
  if(_n LESS 18)
    math(EXPR _k "18 - ${_n}")
    string(REPEAT " " ${_k} _pad)
  else()
    set(_pad " ")
  endif()
  string(APPEND QBX_LINKED_PACKAGES "    ${p}${_pad}${_l}\n")
endforeach()
string(REPLACE ";" " " QBX_APT_PACKAGES "${_packages}")
# The Windows sentence is a line of its own under the title, or nothing.
if(QBX_README_WINDOWS)
  string(APPEND QBX_README_WINDOWS "\n")
endif()
configure_file(${TEMPLATE} ${OUT} @ONLY)
