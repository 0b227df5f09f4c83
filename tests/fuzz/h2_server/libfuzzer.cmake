# libFuzzer build of the HTTP/2 server target, included by tests/fuzz/libfuzzer/CMakeLists.txt (which
# sets `root` and `sanitizers`). Only the session, which has no socket, is compiled; it needs Boost's
# headers for the limits it shares with the HTTP/1.1 server.
find_package(Boost 1.81.0 EXACT REQUIRED CONFIG)
find_package(PkgConfig REQUIRED)
pkg_check_modules(NGHTTP2 REQUIRED IMPORTED_TARGET libnghttp2)

add_library(h2_server_fuzzable STATIC ${root}/proxy/net/h2_server_session.cpp ${root}/proxy/http_message.cpp)
target_include_directories(h2_server_fuzzable PUBLIC ${root})
target_compile_options(h2_server_fuzzable PUBLIC ${sanitizers} -fsanitize=fuzzer-no-link
                       $<$<COMPILE_LANGUAGE:CXX>:-include$<SEMICOLON>utility>)
target_compile_definitions(h2_server_fuzzable PUBLIC BOOST_ASIO_NO_DEPRECATED
                           BOOST_ASIO_DISABLE_STD_ALIGNED_ALLOC)
target_link_libraries(h2_server_fuzzable PUBLIC Boost::headers PkgConfig::NGHTTP2)

add_executable(fuzz_h2_server ${root}/tests/fuzz/h2_server/h2_server_fuzz.cpp ${root}/tests/support/heap_meter.cpp)
target_link_libraries(fuzz_h2_server PRIVATE h2_server_fuzzable)
target_link_options(fuzz_h2_server PRIVATE ${sanitizers} -fsanitize=fuzzer)
