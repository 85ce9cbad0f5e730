# SMS codecs and the report framer.
mis_add_bench(bench_sms ${CMAKE_CURRENT_LIST_DIR}/sms_codecs.cpp ${CMAKE_CURRENT_LIST_DIR}/sms_framer.cpp)
target_link_libraries(bench_sms PRIVATE missms benchmark::benchmark_main)
