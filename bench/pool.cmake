# A pool of simulated modems in one service at virtual time: messages per minute through 1, 2,
# 4 and 8 modems.
mis_add_bench(bench_pool ${CMAKE_CURRENT_LIST_DIR}/pool_bench.cpp)
target_link_libraries(bench_pool PRIVATE mistestsms benchmark::benchmark_main)
