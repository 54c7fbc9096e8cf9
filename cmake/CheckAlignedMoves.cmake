# Fails when a vector kernel object holds an aligned vector move. On Windows the stack may be
# aligned to less than a vector; the kernels are assembled so that every such move is encoded
# unaligned, and this check proves the encoding took.
#   cmake -DOBJDUMP=<objdump> -DOBJECTS=<objects> -P CheckAlignedMoves.cmake
include(${CMAKE_CURRENT_LIST_DIR}/Disassemble.cmake)
set(checked 0)
foreach(obj IN LISTS OBJECTS)
    if(NOT obj MATCHES "Rgb24(Sse2|Ssse3|Avx2|Avx512)")
        continue()
    endif()
    qrx_disassemble(${obj} dis -d)
    string(REGEX MATCHALL "[^\n]*[ \t](v?movdqa|v?movaps|v?movapd|vmovdqa32|vmovdqa64)[ \t][^\n]*" hits "${dis}")
    if(hits)
        list(JOIN hits "\n" text)
        message(FATAL_ERROR "aligned vector moves in ${obj}:\n${text}")
    endif()
    string(REGEX MATCHALL "[ \t]v?mov[a-z0-9]*u[a-z0-9]*[ \t]" moves "${dis}")
    list(LENGTH moves n)
    message(STATUS "${obj}: no aligned vector moves (${n} unaligned)")
    math(EXPR checked "${checked} + 1")
endforeach()
if(checked EQUAL 0)
    message(FATAL_ERROR "no vector kernel objects among: ${OBJECTS}")
endif()
