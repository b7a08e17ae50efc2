# Compiler flags of the fuzzing build, included before any target is made so
# that the library, the programs and the tests are all instrumented alike.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "QBX_FUZZ needs clang (libFuzzer): configure a fresh build folder with "
                      "CC=clang CXX=clang++, or run QBX_FUZZ=ON ./run-tests.")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
# -O1 as the sanitizers suggest: a third less compile time than -O2 on CI's
# two cores, the tests and targets run about as fast.
add_compile_options(-O1)
