# Writes the version header the programs print from: the project's version
# and, when the source is a git checkout, the revision built ("-dirty" when
# tracked files differ from it).  Run at every build; the header is
# rewritten only when its text changes, so a new revision rebuilds only what
# includes it.
#
#   cmake -DSOURCE_DIR=... -DVERSION=... -DOUTPUT=... -P version_header.cmake
set(revision "")
execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse --short=7 HEAD
  OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
if(NOT failed AND head)
  set(revision "${head}")
  execute_process(COMMAND git -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
    OUTPUT_VARIABLE changes ERROR_QUIET)
  if(changes)
    string(APPEND revision "-dirty")
  endif()
endif()
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "// Made by the build (cmake/version_header.cmake): do not edit.
#pragma once

#define QUORVEX_VERSION \"${VERSION}\"
#define QUORVEX_REVISION \"${revision}\"  // empty: not built from a git checkout
")
