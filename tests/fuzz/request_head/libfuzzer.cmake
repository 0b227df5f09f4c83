# libFuzzer build of the request head target, included by tests/fuzz/libfuzzer/CMakeLists.txt (which
# sets `root` and `sanitizers`). Only the listener's parsing and routing code is compiled.
find_package(Boost 1.81.0 EXACT REQUIRED CONFIG)
find_package(OpenSSL 3 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)

add_library(request_head_fuzzable STATIC
  ${root}/proxy/http_message.cpp ${root}/proxy/http1_framing.cpp ${root}/proxy/interception_plan.cpp
  ${root}/proxy/rules.cpp
  ${root}/common/text_case.cpp ${root}/proxy/setup_host.cpp ${root}/proxy/setup_host_assets.cpp
  ${root}/proxy/net/http1_server.cpp ${root}/proxy/net/listener_routes.cpp ${root}/proxy/net/log_line.cpp
  ${root}/proxy/net/request_target.cpp ${root}/common/utf8.cpp)
target_include_directories(request_head_fuzzable PUBLIC ${root})
# Asio's awaitable needs <utility> first (as in the main build).
target_compile_options(request_head_fuzzable PUBLIC ${sanitizers} -fsanitize=fuzzer-no-link
                       $<$<COMPILE_LANGUAGE:CXX>:-include$<SEMICOLON>utility>)
target_compile_definitions(request_head_fuzzable PUBLIC BOOST_ASIO_NO_DEPRECATED
                           BOOST_ASIO_DISABLE_STD_ALIGNED_ALLOC)
target_link_libraries(request_head_fuzzable PUBLIC Boost::headers OpenSSL::SSL OpenSSL::Crypto PkgConfig::RE2
                      nlohmann_json::nlohmann_json fmt::fmt)

add_executable(fuzz_request_head ${root}/tests/fuzz/request_head/request_head_fuzz.cpp)
target_link_libraries(fuzz_request_head PRIVATE request_head_fuzzable)
target_link_options(fuzz_request_head PRIVATE ${sanitizers} -fsanitize=fuzzer)
