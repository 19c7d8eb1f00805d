# Included by the top-level project: builds fuzz/ as a project of its own with clang (the sanitizers
# and libFuzzer need it) and adds one short fuzz run per target to the tests.
find_program(ORRILA_CLANGXX NAMES clang++ clang++-14)
if(NOT ORRILA_CLANGXX)
    message(WARNING "clang++ not found: the fuzz targets are not built (ORRILA_FUZZ)")
    return()
endif()

include(ExternalProject)
set(ORRILA_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz)
set(ORRILA_FUZZ_TARGETS decoding index_file txt_records file_name otp_finder jpeg_tile)
ExternalProject_Add(orrila_fuzz
    SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}
    BINARY_DIR ${ORRILA_FUZZ_DIR}
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${ORRILA_CLANGXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
    # Two cores are all there is; the sub-build does not share the outer build's job count.
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${ORRILA_FUZZ_DIR} -j2
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")

foreach(target ${ORRILA_FUZZ_TARGETS})
    add_test(NAME fuzz_${target}
        COMMAND ${CMAKE_CURRENT_LIST_DIR}/smoke.sh ${ORRILA_FUZZ_DIR}/fuzz_${target}
            ${CMAKE_CURRENT_LIST_DIR}/corpus/${target} 5)
    set_tests_properties(fuzz_${target} PROPERTIES TIMEOUT 120)
endforeach()
