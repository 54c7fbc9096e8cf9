# qrx_disassemble(<obj> <var> [<objdump flags>...]): the object's disassembly into <var>, without
# raw instruction bytes; fails the check when objdump does. For the object-code checks run with
# cmake -P (OBJDUMP set by the caller).
function(qrx_disassemble obj var)
    execute_process(COMMAND ${OBJDUMP} ${ARGN} --no-show-raw-insn ${obj}
                    OUTPUT_VARIABLE dis RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} failed on ${obj}")
    endif()
    set(${var} "${dis}" PARENT_SCOPE)
endfunction()
