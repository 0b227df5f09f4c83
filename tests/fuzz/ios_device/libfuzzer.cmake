# libFuzzer build of the device-input target, included by tests/fuzz/libfuzzer/CMakeLists.txt (which
# sets `root` and `sanitizers`). Only the readers are compiled: clang 14 cannot instrument Asio's
# coroutines for the fuzzer ("Cannot represent a difference across sections").
find_package(OpenSSL 3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)

set(ios_readers app_records config_profile_records device_values ios_error length_prefix lockdown_codec
    pair_record plist plist_nesting provisioning_profile_records records usbmux_codec)
list(TRANSFORM ios_readers PREPEND ${root}/ios/)
list(TRANSFORM ios_readers APPEND .cpp)
add_library(ios_device_fuzzable STATIC ${ios_readers} ${root}/common/text_case.cpp
            ${root}/common/utf8.cpp ${root}/common/json.cpp)
target_include_directories(ios_device_fuzzable PUBLIC ${root})
target_compile_options(ios_device_fuzzable PUBLIC ${sanitizers} -fsanitize=fuzzer-no-link)
target_link_libraries(ios_device_fuzzable PUBLIC OpenSSL::Crypto PkgConfig::PLIST
                      nlohmann_json::nlohmann_json fmt::fmt)

add_executable(fuzz_ios_device ${root}/tests/fuzz/ios_device/ios_device_fuzz.cpp)
target_link_libraries(fuzz_ios_device PRIVATE ios_device_fuzzable)
target_link_options(fuzz_ios_device PRIVATE ${sanitizers} -fsanitize=fuzzer)
