# Keeps a full build (both presets, the fuzz and cross builds beside them) within a few gigabytes, so that
# `make test` also runs on a machine with little free disk.
#
# Static libraries are thin archives: they name their objects instead of holding a second copy of them.
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()
# Debug information is written zlib-compressed, in the objects and in the linked programs; gdb, the
# sanitizers' symbolizer and addr2line read it as it is.
add_compile_options(-gz)
add_link_options(-gz)
