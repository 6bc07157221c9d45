# Each source folder names its own files in a sources.cmake of its own:
# SOURCES, the files built into its library, MAIN, the main file of the
# program it holds, if any, and any other list a target of its own takes.
# Nothing is found by a pattern, so a file is built only when its folder
# names it.
#
#   quorvex_sources(VAR FOLDER...)  VAR: the SOURCES of each FOLDER
#   quorvex_main(VAR FOLDER)        VAR: the MAIN of FOLDER
#   quorvex_list(VAR FOLDER NAME)   VAR: the list NAME of FOLDER
# FOLDER is a path from the project's root; VAR holds whole paths.

# The utility's folders, and the bench's (the campaign is built apart).
set(QUORVEX_UTILITY_FOLDERS src/run src/defects src/drive src/run_files src/console src/hostadapter src/buffers
  src/parameters src/platform)
set(QUORVEX_BENCH_FOLDERS src/bench/adapter src/bench/dos src/bench/drive src/bench/front src/bench/launcher
  src/bench src/bench/pc src/bench/script src/bench/scsi src/bench/tools)

get_filename_component(QUORVEX_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

function(quorvex_sources var)
  set(all)
  foreach(folder ${ARGN})
    set(SOURCES)
    include(${QUORVEX_SOURCE_ROOT}/${folder}/sources.cmake)
    list(TRANSFORM SOURCES PREPEND ${QUORVEX_SOURCE_ROOT}/${folder}/)
    list(APPEND all ${SOURCES})
  endforeach()
  set(${var} ${all} PARENT_SCOPE)
endfunction()

function(quorvex_list var folder name)
  set(${name})
  include(${QUORVEX_SOURCE_ROOT}/${folder}/sources.cmake)
  if(NOT ${name})
    message(FATAL_ERROR "${folder}/sources.cmake names no ${name}")
  endif()
  list(TRANSFORM ${name} PREPEND ${QUORVEX_SOURCE_ROOT}/${folder}/)
  set(${var} ${${name}} PARENT_SCOPE)
endfunction()

function(quorvex_main var folder)
  quorvex_list(main ${folder} MAIN)
  set(${var} ${main} PARENT_SCOPE)
endfunction()
