# libFuzzer build of the tunnel packet target, included by tests/fuzz/libfuzzer/CMakeLists.txt
# (which sets `root` and `sanitizers`). Only the socket-free parts of the stack are compiled.
set(usertcp_pure checksum ipv6_address packet_cutter tcp_connection tcp_packet)
list(TRANSFORM usertcp_pure PREPEND ${root}/ios/usertcp/)
list(TRANSFORM usertcp_pure APPEND .cpp)
add_library(ios_usertcp_fuzzable STATIC ${usertcp_pure})
target_include_directories(ios_usertcp_fuzzable PUBLIC ${root})
target_compile_options(ios_usertcp_fuzzable PUBLIC ${sanitizers} -fsanitize=fuzzer-no-link)

add_executable(fuzz_ios_usertcp ${root}/tests/fuzz/ios_usertcp/ios_usertcp_fuzz.cpp)
target_link_libraries(fuzz_ios_usertcp PRIVATE ios_usertcp_fuzzable)
target_link_options(fuzz_ios_usertcp PRIVATE ${sanitizers} -fsanitize=fuzzer)
