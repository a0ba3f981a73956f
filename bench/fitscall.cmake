# Every FITS call of the c_ entry points in every caller type (column
# ranges of every column kind, arrays, rows, single cells, appends, a TNULL
# taken), each a whole session beside CFITSIO's session doing the same
# work, at 10^4 and 10^6 rows.
add_executable(bench_fitscall ${CMAKE_CURRENT_LIST_DIR}/bench_fitscall.cpp)
target_link_libraries(bench_fitscall PRIVATE halvo vos PkgConfig::CFITSIO benchmark::benchmark)
