# The SMS service: idle cost of the running process, one send pass over 1,000 rows against a
# local gateway, and the due-rows statement on a large sendsms with and without its index.
# Needs the database server on 127.0.0.1 (MIS_DB_PORT, default 4600) and the built dist.
mis_add_bench(bench_service ${CMAKE_CURRENT_LIST_DIR}/service_bench.cpp)
target_link_libraries(bench_service PRIVATE missms missmspeers benchmark::benchmark_main)
target_compile_definitions(bench_service PRIVATE MIS_DIST_DIR_DEFAULT="${MIS_DIST_DIR}")
