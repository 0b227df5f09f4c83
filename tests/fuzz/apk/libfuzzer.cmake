# libFuzzer build of the APK targets, included by tests/fuzz/libfuzzer/CMakeLists.txt (which sets
# `root` and `sanitizers`). Only the pure readers are compiled: nothing here uses Asio, whose
# coroutines clang 14 cannot instrument for the fuzzer.
find_package(BZip2 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)

set(apk_readers byte_source zip_records entry_decoder zip_archive string_pool namespace_scopes
    android_attribute_names typed_value binary_xml_error binary_xml manifest_xml_writer manifest_extraction)
list(TRANSFORM apk_readers PREPEND ${root}/android/apk/)
list(TRANSFORM apk_readers APPEND .cpp)
add_library(apk_fuzzable STATIC ${apk_readers} ${root}/common/os_error.cpp
            ${root}/common/utf8.cpp)
target_include_directories(apk_fuzzable PUBLIC ${root})
target_compile_options(apk_fuzzable PUBLIC ${sanitizers} -fsanitize=fuzzer-no-link)
target_link_libraries(apk_fuzzable PUBLIC fmt::fmt ZLIB::ZLIB BZip2::BZip2 PkgConfig::ZSTD)

foreach(target apk_zip apk_binary_xml)
  add_executable(fuzz_${target} ${root}/tests/fuzz/apk/${target}_fuzz.cpp)
  target_link_libraries(fuzz_${target} PRIVATE apk_fuzzable)
  target_link_options(fuzz_${target} PRIVATE ${sanitizers} -fsanitize=fuzzer)
endforeach()
