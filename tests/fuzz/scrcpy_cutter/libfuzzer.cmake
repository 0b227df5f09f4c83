# libFuzzer build of the NAL cutter target, included by tests/fuzz/libfuzzer/CMakeLists.txt (which sets
# `root` and `sanitizers`). Only the cutter is compiled: clang 14 cannot instrument the stream task's
# Asio coroutines for the fuzzer.
add_executable(fuzz_scrcpy_cutter ${root}/tests/fuzz/scrcpy_cutter/scrcpy_cutter_fuzz.cpp
               ${root}/android/scrcpy/nal_cutter.cpp)
target_include_directories(fuzz_scrcpy_cutter PRIVATE ${root})
target_compile_options(fuzz_scrcpy_cutter PRIVATE ${sanitizers} -fsanitize=fuzzer)
target_link_options(fuzz_scrcpy_cutter PRIVATE ${sanitizers} -fsanitize=fuzzer)
