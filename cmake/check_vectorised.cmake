# cmake -DCOMPILER=... -DREPORT=... "-DFLAGS=..." -DSOURCES=... [-DBODIES=...] -DOUT=...
#       -P check_vectorised.cmake
# Compiles each source with the compiler, the flags it is built with and the compiler's
# vectorisation report (REPORT: -fopt-info-vec-optimized for gcc, -Rpass=loop-vectorize for
# clang), and fails unless the report names every loop marked in it, and in each of the
# BODIES (the kernel bodies that the sources include), against the report of every source:
# the first `for` after a "// vectorised: NAME" comment. A file without a marked loop fails,
# except a source when BODIES are given.

# Checks the marked loops of file against report; sets marked_<file name> to their count.
function(check_marks file report)
  get_filename_component(name ${file} NAME)
  file(STRINGS ${file} lines)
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
  set(marked_${name} ${marked} PARENT_SCOPE)
endfunction()

set(all "")
foreach(source IN LISTS SOURCES)
  get_filename_component(name ${source} NAME)
  execute_process(COMMAND ${COMPILER} ${FLAGS} ${REPORT} -c ${source} -o ${OUT}/${name}.o
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name} does not compile:\n${err}")
  endif()
  set(report "${out}${err}")
  string(APPEND all "${report}")
  check_marks(${source} "${report}")
  if(marked_${name} EQUAL 0 AND NOT BODIES)
    message(SEND_ERROR "${name}: no loop is marked")
  endif()
  message(STATUS "${name}: ${marked_${name}} marked loops checked")
endforeach()
foreach(body IN LISTS BODIES)
  get_filename_component(name ${body} NAME)
  check_marks(${body} "${all}")
  if(marked_${name} EQUAL 0)
    message(SEND_ERROR "${name}: no loop is marked")
  endif()
  message(STATUS "${name}: ${marked_${name}} marked loops checked")
endforeach()
