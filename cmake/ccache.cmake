# Compiles go through ccache when it is installed. Paths under the source tree are hashed relative to it
# and the build folder is left out of the hash, so a fresh clone in another folder still hits the cache;
# the compiler is recognised by its content, not its timestamp, so a reinstalled compiler does too.
# Debug information names the source tree as "." for the same reason.
# A one-off build (CI, on a fresh machine) gains nothing from a cache and would store a second, compressed
# copy of every object, so there the cache is off unless asked for.
if("$ENV{CI}" STREQUAL "true" OR "$ENV{CI}" STREQUAL "1")
  set(tessavo_ccache_default OFF)
else()
  set(tessavo_ccache_default ON)
endif()
option(TESSAVO_CCACHE "Compile through ccache when it is installed" ${tessavo_ccache_default})
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND TESSAVO_CCACHE)
  get_filename_component(tessavo_ccache_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
  set(tessavo_ccache_launcher /usr/bin/env CCACHE_BASEDIR=${tessavo_ccache_root} CCACHE_NOHASHDIR=true
      CCACHE_COMPILERCHECK=content CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${tessavo_ccache_launcher})
  set(CMAKE_C_COMPILER_LAUNCHER ${tessavo_ccache_launcher})
  add_compile_options(-fdebug-prefix-map=${tessavo_ccache_root}=.)
endif()
