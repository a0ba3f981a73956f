# Small changes to large tables made in place (10 MB, and 1 GB with
# BENCH_LARGE): a cell, a row appended, a keyword added and an open with no
# change through the c_ entry points, against pwrite() and CFITSIO in place;
# time, bytes written and peak memory; FITS appends against SQLite's; a
# change and a new table in a folder of 10^5 files against an empty one.
add_executable(bench_change ${CMAKE_CURRENT_LIST_DIR}/bench_change.cpp)
target_link_libraries(bench_change PRIVATE halvo vos PkgConfig::CFITSIO PkgConfig::SQLITE3 benchmark::benchmark)
