# The version of the packages, which names the commit that they were built
# from unless that commit is the release of the project's version:
#
#   1.1.0                       the commit tagged v1.1.0, or a source tree
#                               without git (a tarball)
#   1.1.0~git20270104.c0eb4bb   a commit before the release of 1.1.0 (no tag
#                               v1.1.0 yet): dpkg sorts it before 1.1.0
#   1.1.0+git20270104.c0eb4bb   a commit after the tag v1.1.0: sorts after it
#
# with the commit's date (UTC) and its abbreviated hash, and ".dirty" after
# them when tracked files differ from the commit. Git is asked only when the
# source directory is the top of its own work tree: a tarball unpacked inside
# another repository (a distribution's packaging, say) is not that
# repository's commit.
#
# The date of the build goes with the version into the packages' changelog:
# SOURCE_DATE_EPOCH where it is set (as reproducible builds set it), else the
# commit's date, else the time of CHANGELOG.md.
#
# Included, it defines offscreen_package_version(). Run as a script, it
# prints the version of a source tree and, on a second line, its commit's
# time in seconds (empty without git), for a build in a copy without git
# (-DOFFSCREEN_PACKAGE_VERSION=VERSION, SOURCE_DATE_EPOCH=TIME):
#
#   cmake -DSOURCE_DIR=DIR -P packaging/version.cmake

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.16)
endif()

function(offscreen_git source_dir out)
  execute_process(COMMAND git -C "${source_dir}" ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_QUIET
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    set(output "")
  endif()
  set(${out} "${output}" PARENT_SCOPE)
endfunction()

# Sets VERSION_OUT to the version of the source tree SOURCE_DIR whose
# project version is BASE, and DATE_OUT to the build's date as a Debian
# changelog writes it ("Mon, 04 Jan 2027 10:06:23 +0000"). Sets
# offscreen_git_reflog to the file that git rewrites when the work tree
# moves to another commit, for CMAKE_CONFIGURE_DEPENDS, and
# offscreen_commit_time to the commit's time in seconds since 1970 (both
# empty without git).
function(offscreen_package_version source_dir base version_out date_out)
  set(version "${base}")
  set(commit_time "")
  set(reflog "")
  find_program(OFFSCREEN_GIT git)
  mark_as_advanced(OFFSCREEN_GIT)
  if(OFFSCREEN_GIT)
    offscreen_git("${source_dir}" top rev-parse --show-toplevel)
    if(top)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${source_dir}" source_real)
    endif()
    if(top AND top STREQUAL source_real)
      offscreen_git("${source_dir}" released describe --tags --exact-match --match "v${base}" HEAD)
      offscreen_git("${source_dir}" details log -1 --format=%ct%x20%h HEAD)
      offscreen_git("${source_dir}" changes status --porcelain --untracked-files=no)
      offscreen_git("${source_dir}" reflog rev-parse --path-format=absolute --git-path logs/HEAD)
      if(details MATCHES "^([0-9]+) ([0-9a-f]+)$")
        set(commit_time "${CMAKE_MATCH_1}")
        set(hash "${CMAKE_MATCH_2}")
        if(NOT released OR changes)
          # A tag of the release that this commit comes after.
          execute_process(COMMAND git -C "${source_dir}" merge-base --is-ancestor "v${base}" HEAD
            RESULT_VARIABLE after OUTPUT_QUIET ERROR_QUIET)
          if(after EQUAL 0)
            set(separator "+")
          else()
            set(separator "~")
          endif()
          set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
          set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
          string(TIMESTAMP day "%Y%m%d" UTC)
          set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
          set(version "${base}${separator}git${day}.${hash}")
          if(changes)
            string(APPEND version ".dirty")
          endif()
        endif()
      endif()
    endif()
  endif()

  set(format "%a, %d %b %Y %H:%M:%S +0000")
  if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    string(TIMESTAMP date "${format}" UTC)
  elseif(commit_time)
    set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
    string(TIMESTAMP date "${format}" UTC)
    unset(ENV{SOURCE_DATE_EPOCH})
  else()
    file(TIMESTAMP "${source_dir}/CHANGELOG.md" date "${format}" UTC)
  endif()
  if(NOT date)
    string(TIMESTAMP date "${format}" UTC)
  endif()
  set(${version_out} "${version}" PARENT_SCOPE)
  set(${date_out} "${date}" PARENT_SCOPE)
  set(offscreen_commit_time "${commit_time}" PARENT_SCOPE)
  if(reflog AND EXISTS "${reflog}")
    set(offscreen_git_reflog "${reflog}" PARENT_SCOPE)
  else()
    set(offscreen_git_reflog "" PARENT_SCOPE)
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT SOURCE_DIR)
    message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=DIR -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  # The project's version, from the project() call of its CMakeLists.txt.
  file(STRINGS "${SOURCE_DIR}/CMakeLists.txt" project_line
    REGEX "^project\\(offscreen-bench VERSION [0-9.]+ ")
  if(NOT project_line MATCHES "VERSION ([0-9.]+) ")
    message(FATAL_ERROR "no project version in ${SOURCE_DIR}/CMakeLists.txt")
  endif()
  offscreen_package_version("${SOURCE_DIR}" "${CMAKE_MATCH_1}" version date)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${version}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${offscreen_commit_time}")
endif()
