# libFuzzer build of the tunnel-input target, included by tests/fuzz/libfuzzer/CMakeLists.txt after
# ios_device/libfuzzer.cmake, whose ios_device_fuzzable holds the property-list readers used here.
# Only socket-free files are compiled, and the bridge's queue, whose Asio coroutines build once UBSan's
# function check is off (clang 14 cannot emit it for them); as a source option it follows the
# sanitizers that ios_device_fuzzable hands on.
set(ios_wir_xpc_readers rsd/http2_frames rsd/rsd_handshake rsd/xpc_codec webinspector/wir_frame_reader
    webinspector/wir_messages webinspector/block_queue)
list(TRANSFORM ios_wir_xpc_readers PREPEND ${root}/ios/)
list(TRANSFORM ios_wir_xpc_readers APPEND .cpp)
add_library(ios_wir_xpc_fuzzable STATIC ${ios_wir_xpc_readers})
target_link_libraries(ios_wir_xpc_fuzzable PUBLIC ios_device_fuzzable)
set_source_files_properties(${root}/ios/webinspector/block_queue.cpp
                            ${root}/tests/fuzz/ios_wir_xpc/ios_wir_xpc_fuzz.cpp
                            PROPERTIES COMPILE_OPTIONS -fno-sanitize=function)

add_executable(fuzz_ios_wir_xpc ${root}/tests/fuzz/ios_wir_xpc/ios_wir_xpc_fuzz.cpp
               ${root}/tests/support/heap_meter.cpp)
target_link_libraries(fuzz_ios_wir_xpc PRIVATE ios_wir_xpc_fuzzable)
target_link_options(fuzz_ios_wir_xpc PRIVATE ${sanitizers} -fsanitize=fuzzer)
