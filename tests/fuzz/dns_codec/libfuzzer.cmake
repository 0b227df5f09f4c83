# libFuzzer build of the DNS codec target, included by tests/fuzz/libfuzzer/CMakeLists.txt (which sets
# `root` and `sanitizers`). Only the pure files are compiled: clang 14 cannot instrument Asio's
# coroutines for the fuzzer, and the codec needs none of the querier.
find_package(Boost 1.81.0 EXACT REQUIRED CONFIG)
add_executable(fuzz_dns_codec ${root}/tests/fuzz/dns_codec/dns_codec_fuzz.cpp ${root}/android/mdns/dns_name.cpp
               ${root}/android/mdns/dns_message.cpp ${root}/android/mdns/browse_state.cpp)
target_include_directories(fuzz_dns_codec PRIVATE ${root})
target_compile_definitions(fuzz_dns_codec PRIVATE BOOST_ASIO_NO_DEPRECATED)
target_link_libraries(fuzz_dns_codec PRIVATE Boost::headers)
target_compile_options(fuzz_dns_codec PRIVATE ${sanitizers} -fsanitize=fuzzer)
target_link_options(fuzz_dns_codec PRIVATE ${sanitizers} -fsanitize=fuzzer)
