# Each target's sources compile together in batches: the Asio, Beast, JSON and GoogleTest templates they
# share are then parsed, instantiated and compiled once a batch instead of once a file, which more than
# halves a clean build. -DCMAKE_UNITY_BUILD=OFF compiles file by file (quicker after a one-file change).
set(CMAKE_UNITY_BUILD ON CACHE BOOL "Compile each target's sources in batches")
set(CMAKE_UNITY_BUILD_BATCH_SIZE 16 CACHE STRING "Sources in one batch")
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ 12 reads a batched file as a header and then warns that its coroutine frames hold members of
  # that file's anonymous namespace.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

# lld links the test programs several times faster than ld.bfd; scripts/setup installs it.
find_program(TESSAVO_LLD ld.lld)
if(TESSAVO_LLD)
  add_link_options(-fuse-ld=lld)
endif()
