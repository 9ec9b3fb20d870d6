# Batches of sources compiled as one translation unit each: a batch parses
# and instantiates the headers its files share once instead of once per file,
# which makes a full build (test.sh's three) about three times faster.
#
# The batch files name their sources by paths relative to the batch file, so
# the same sources give the same batch files in every checkout and a compiler
# cache serves a clone in another folder too. Sources that cannot share a
# translation unit stay apart: generated ones, those with compile options of
# their own, and those compiled for an instruction set of their own (a target
# pragma: it would apply to everything after it in the batch).
#
# A name defined at file scope in two files of one batch (an anonymous
# namespace is one per batch) is a compile error there: give one of the two a
# more specific name.
set(AURIVOX_UNITY_BATCH_SIZE 8)

function(aurivox_unity_batches target)
  if(NOT AURIVOX_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(batch_dir ${CMAKE_CURRENT_BINARY_DIR}/unity/${target})
  set(apart "")
  set(together "")
  foreach(source ${sources})
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
    get_source_file_property(generated ${path} GENERATED)
    get_source_file_property(options ${path} COMPILE_OPTIONS)
    if(NOT path MATCHES "\\.cpp$" OR generated OR options OR path MATCHES "/src/fft/|_avx[0-9]*\\.cpp$")
      list(APPEND apart ${source})
    else()
      list(APPEND together ${path})
    endif()
  endforeach()
  set(batches "")
  set(index 0)
  list(LENGTH together count)
  while(count GREATER 0)
    set(content "")
    set(taken 0)
    while(taken LESS AURIVOX_UNITY_BATCH_SIZE AND count GREATER 0)
      list(POP_FRONT together path)
      file(RELATIVE_PATH relative ${batch_dir} ${path})
      string(APPEND content "#include \"${relative}\"\n")
      math(EXPR taken "${taken} + 1")
      math(EXPR count "${count} - 1")
    endwhile()
    set(batch ${batch_dir}/batch_${index}.cpp)
    # Written only when it changes, so a configure step rebuilds nothing.
    file(CONFIGURE OUTPUT ${batch} CONTENT "${content}" @ONLY)
    list(APPEND batches ${batch})
    math(EXPR index "${index} + 1")
  endwhile()
  # A type from an anonymous namespace used by a class of another file of
  # the batch is what the batch means, not a header's mistake (g++ warns of
  # it; clang has no such warning).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_source_files_properties(${batches} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
  endif()
  set_property(TARGET ${target} PROPERTY SOURCES ${batches} ${apart})
endfunction()
