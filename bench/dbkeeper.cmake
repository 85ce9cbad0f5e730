# Backup and restore through dbkeeper against the bare clients on about 200 MB of GBK text.
# A script, since what is measured is whole program runs against a private server:
#   cmake --build <build> --target bench_dbkeeper      (or run bench/dbkeeper-backup-restore.sh)
add_custom_target(bench_dbkeeper
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/dbkeeper-backup-restore.sh --dist ${MIS_DIST_DIR}
  DEPENDS dbkeeper miscrypt
  USES_TERMINAL)
