# Included by the top-level project: builds this source tree a second time, as a project of its
# own in sanitize/ with clang, AddressSanitizer (with its leak check) and
# UndefinedBehaviorSanitizer, and runs the tests of the model, protocol and store layers from it.
# Only those test programs and what they link are built. Each runs as a test of this project, in
# the same network namespace as the others.
find_program(ORRILA_CLANG NAMES clang clang-14)
find_program(ORRILA_SANITIZE_CLANGXX NAMES clang++ clang++-14)
find_program(ORRILA_SYMBOLIZER NAMES llvm-symbolizer llvm-symbolizer-14
    PATHS /usr/lib/llvm-14/bin)
if(NOT ORRILA_CLANG OR NOT ORRILA_SANITIZE_CLANGXX)
    message(WARNING "clang++ not found: the sanitized tests are not built (ORRILA_SANITIZE)")
    return()
endif()

set(ORRILA_SANITIZE_DIR ${CMAKE_BINARY_DIR}/sanitize)
set(ORRILA_SANITIZED_TESTS
    clipboard_and_sms_pages_test original_downloads_test
    pairing_and_paging_test phone_selection_test
    thumbnail_fetching_test transport_refusals_test rival_claims_test
    identity_rules_test random_operations_test
    media_selection_test sms_code_notes_test transfer_progress_text_test
    phone_requests_test pinning_test thumbnail_decoding_test records_test json_byte_order_mark_test
    discovery_rules_test discovery_bookkeeping_test service_reply_test sms_code_finding_test
    originals_folder_test index_writer_kill_test download_kill_test)

include(ExternalProject)
ExternalProject_Add(orrila_sanitize
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${ORRILA_SANITIZE_DIR}
    CMAKE_GENERATOR Ninja
    CMAKE_ARGS -DCMAKE_C_COMPILER=${ORRILA_CLANG} -DCMAKE_CXX_COMPILER=${ORRILA_SANITIZE_CLANGXX}
        # -O1 keeps the tests quick under the sanitizers; line tables are all a report needs.
        -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only"
        -DORRILA_SANITIZERS=address,undefined -DORRILA_WERROR=${ORRILA_WERROR}
        -DORRILA_SANITIZE=OFF -DORRILA_FUZZ=OFF -DORRILA_BENCH=OFF
    # Ninja's own job count follows the cores this build may use.
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${ORRILA_SANITIZE_DIR} --target ${ORRILA_SANITIZED_TESTS}
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")

# The first report ends the test; leaks are reported at exit.
set(asan_options halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1)
set(sanitize_options "ASAN_OPTIONS=${asan_options}" "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
if(ORRILA_SYMBOLIZER)
    list(APPEND sanitize_options "ASAN_SYMBOLIZER_PATH=${ORRILA_SYMBOLIZER}")
endif()
foreach(name ${ORRILA_SANITIZED_TESTS})
    add_test(NAME sanitize_${name} COMMAND ${ORRILA_SANITIZE_DIR}/tests/${name})
    # The environment every test of tests/ gets, for the sanitized build.
    set_tests_properties(sanitize_${name} PROPERTIES TIMEOUT 900
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ORRILA_SOURCE_DIR=${PROJECT_SOURCE_DIR};ORRILA_BINARY_DIR=${ORRILA_SANITIZE_DIR};${sanitize_options}")
endforeach()
set_property(TEST sanitize_pinning_test APPEND PROPERTY ENVIRONMENT
    "OPENSSL_CONF=${PROJECT_SOURCE_DIR}/tests/support/openssl-legacy.cnf")
# This test shows the grid. When its engine goes, Qt 6.4's image loader cancels the thumbnail
# responses still pending and is gone by the time they finish, so nobody deletes them (the
# provider may not: a live loader deletes them itself, later). Only its leaks are not looked for.
set_property(TEST sanitize_media_selection_test APPEND PROPERTY ENVIRONMENT
    "ASAN_OPTIONS=${asan_options}:detect_leaks=0")
