# qrx_add_fuzz_test(NAME SOURCES src... [INCLUDES dir...] [DEFINES def...] CORPUS dir [SECONDS s])
#
# A libFuzzer target for platform-free code, built with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer, coverage over every source) whatever compiler the native tree
# uses, and registered as a CTest test that fuzzes for a bounded time starting from the committed
# seed corpus. New inputs go to a folder in the build tree, never into the committed corpus.
# Without clang and its fuzzer runtime the configuration fails: a fuzz test is never dropped
# silently (scripts/install-deps.sh installs both).
find_program(QRX_CLANGXX NAMES clang++ clang++-14)

if(QRX_CLANGXX AND NOT QRX_LIBFUZZER_WORKS)
    set(probe_dir ${CMAKE_BINARY_DIR}/CMakeFiles/qrx_libfuzzer_probe)
    file(MAKE_DIRECTORY ${probe_dir})
    file(WRITE ${probe_dir}/probe.cpp
        "#include <cstddef>\n#include <cstdint>\n"
        "extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t *, size_t) { return 0; }\n")
    execute_process(
        COMMAND ${QRX_CLANGXX} -fsanitize=fuzzer,address,undefined ${probe_dir}/probe.cpp -o ${probe_dir}/probe
        RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
    if(probe_result EQUAL 0)
        set(QRX_LIBFUZZER_WORKS ON CACHE INTERNAL "clang links libFuzzer")
    else()
        set(QRX_LIBFUZZER_WORKS OFF CACHE INTERNAL "clang links libFuzzer")
    endif()
endif()

function(qrx_add_fuzz_test name)
    cmake_parse_arguments(F "" "CORPUS;SECONDS" "SOURCES;INCLUDES;DEFINES" ${ARGN})
    if(NOT QRX_CLANGXX OR NOT QRX_LIBFUZZER_WORKS)
        message(FATAL_ERROR "${name} needs clang with libFuzzer (scripts/install-deps.sh installs them)")
    endif()
    if(NOT F_SECONDS)
        set(F_SECONDS 10)
    endif()

    set(flags -std=c++17 -g -O1 -Wall -Wextra -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
    foreach(dir IN LISTS F_INCLUDES)
        list(APPEND flags -I${dir})
    endforeach()
    foreach(def IN LISTS F_DEFINES)
        list(APPEND flags -D${def})
    endforeach()

    set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${name}.dir)
    set(objects)
    foreach(src IN LISTS F_SOURCES)
        get_filename_component(base ${src} NAME_WE)
        set(obj ${out_dir}/${base}.o)
        add_custom_command(OUTPUT ${obj}
            COMMAND ${QRX_CLANGXX} ${flags} -c ${src} -o ${obj} -MD -MF ${obj}.d
            DEPENDS ${src}
            DEPFILE ${obj}.d
            COMMENT "Compiling ${base} for ${name}"
            VERBATIM)
        list(APPEND objects ${obj})
    endforeach()
    set(exe ${CMAKE_CURRENT_BINARY_DIR}/${name})
    add_custom_command(OUTPUT ${exe}
        COMMAND ${QRX_CLANGXX} -fsanitize=fuzzer,address,undefined ${objects} -o ${exe}
        DEPENDS ${objects}
        COMMENT "Linking ${name}"
        VERBATIM)
    add_custom_target(${name} ALL DEPENDS ${exe})
    file(MAKE_DIRECTORY ${out_dir} ${out_dir}/corpus)

    add_test(NAME ${name}
        COMMAND ${exe} -max_total_time=${F_SECONDS} -rss_limit_mb=2048 -artifact_prefix=${out_dir}/
                ${out_dir}/corpus ${F_CORPUS})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()
