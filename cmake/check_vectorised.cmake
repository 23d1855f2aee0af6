# cmake -DCOMPILER=... -DREPORT=... "-DFLAGS=..." -DSOURCES=... -DOUT=... -P check_vectorised.cmake
# Compiles each source with the compiler, the flags it is built with and the compiler's
# vectorisation report (REPORT: -fopt-info-vec-optimized for gcc, -Rpass=loop-vectorize for
# clang), and fails unless the report names every loop marked in it: the first `for` after a
# "// vectorised: NAME" comment.
foreach(source IN LISTS SOURCES)
  get_filename_component(name ${source} NAME)
  execute_process(COMMAND ${COMPILER} ${FLAGS} ${REPORT} -c ${source} -o ${OUT}/${name}.o
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name} does not compile:\n${err}")
  endif()
  set(report "${out}${err}")
  file(STRINGS ${source} lines)
  set(line 0)
  set(wanted "")
  set(marked 0)
  foreach(text IN LISTS lines)
    math(EXPR line "${line} + 1")
    if(text MATCHES "// vectorised: (.*)$")
      set(wanted "${CMAKE_MATCH_1}")
    elseif(wanted AND text MATCHES "^[ \t]*for[ \t]*\\(")
      # gcc: "FILE:LINE:COL: optimized: loop vectorized", clang: "FILE:LINE:COL: remark:
      # vectorized loop".
      if(NOT report MATCHES "${name}:${line}:[0-9]+: (optimized: loop vectorized|remark: vectorized loop)")
        message(SEND_ERROR "${name}:${line}: the loop \"${wanted}\" is not vectorised")
      endif()
      math(EXPR marked "${marked} + 1")
      set(wanted "")
    endif()
  endforeach()
  if(marked EQUAL 0)
    message(SEND_ERROR "${name}: no loop is marked")
  endif()
  message(STATUS "${name}: ${marked} marked loops checked")
endforeach()
