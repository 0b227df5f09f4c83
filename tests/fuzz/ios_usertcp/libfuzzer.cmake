# libFuzzer build of the tunnel packet target, included by tests/fuzz/libfuzzer/CMakeLists.txt
# (which sets `root` and `sanitizers`) after ios_device/libfuzzer.cmake, which finds OpenSSL. The
# stack's Asio coroutines build once UBSan's function check is off: clang 14 cannot emit it for them.
set(usertcp_sources checksum ipv6_address packet_cutter stack tcp_connection tcp_packet)
list(TRANSFORM usertcp_sources PREPEND ${root}/ios/usertcp/)
list(TRANSFORM usertcp_sources APPEND .cpp)
add_library(ios_usertcp_fuzzable STATIC ${usertcp_sources})
target_include_directories(ios_usertcp_fuzzable PUBLIC ${root})
target_compile_options(ios_usertcp_fuzzable PUBLIC ${sanitizers} -fno-sanitize=function
                       -fsanitize=fuzzer-no-link)
target_link_libraries(ios_usertcp_fuzzable PUBLIC OpenSSL::Crypto)

add_executable(fuzz_ios_usertcp ${root}/tests/fuzz/ios_usertcp/ios_usertcp_fuzz.cpp)
target_link_libraries(fuzz_ios_usertcp PRIVATE ios_usertcp_fuzzable)
target_link_options(fuzz_ios_usertcp PRIVATE ${sanitizers} -fsanitize=fuzzer)
