# Compiler flags of the fuzzing build, included before any target is made so
# that the library, the programs and the tests are all instrumented alike.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "QBX_FUZZ needs clang (libFuzzer): configure a fresh build folder with "
                      "CC=clang CXX=clang++, or run QBX_FUZZ=ON ./run-tests.")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
