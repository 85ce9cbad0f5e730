# The SMS service's modem transport through the modem simulator: time per message beyond the
# fixed pauses of the AT dialogue. Needs the database server on 127.0.0.1 (MIS_DB_PORT, default
# 4600; tables are emptied) and the built dist (TorvanixSMS, modemsim).
mis_add_bench(bench_modem ${CMAKE_CURRENT_LIST_DIR}/modem_bench.cpp)
target_link_libraries(bench_modem PRIVATE missms missmspeers Qt6::Core)
target_compile_definitions(bench_modem PRIVATE MIS_DIST_DIR_DEFAULT="${MIS_DIST_DIR}")
add_dependencies(bench_modem TorvanixSMS modemsim)
