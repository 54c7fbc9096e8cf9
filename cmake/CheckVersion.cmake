# Checks that the version in VERSION reaches what shows it: the newest entry of CHANGELOG.md
# (CHANGELOG given) and the output of a tool's --version (TOOL given, run through EMULATOR).
#   cmake -DVERSION=1.2.3 [-DCHANGELOG=file] [-DTOOL=exe -DTOOL_NAME=name [-DEMULATOR=wine]] -P CheckVersion.cmake
if(DEFINED CHANGELOG)
    file(STRINGS ${CHANGELOG} headings REGEX "^## ")
    list(GET headings 0 newest)
    if(NOT newest MATCHES "^## ${VERSION}( |$)")
        message(FATAL_ERROR "the newest entry of ${CHANGELOG} is \"${newest}\", not version ${VERSION}")
    endif()
endif()
if(DEFINED TOOL)
    execute_process(COMMAND ${EMULATOR} ${TOOL} --version
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(REPLACE "\r" "" out "${out}")
    if(NOT rc EQUAL 0 OR NOT out STREQUAL "${TOOL_NAME} ${VERSION}\n")
        message(FATAL_ERROR "${TOOL} --version: exit ${rc}, printed \"${out}\" (${err}); expected \"${TOOL_NAME} ${VERSION}\"")
    endif()
endif()
