# FITS numeric column ranges: 10^6 rows of one column of each numeric kind
# read with c_tbcgtd and written with c_tbcptd, against CFITSIO's
# whole-column calls.
add_executable(bench_fitscol ${CMAKE_CURRENT_LIST_DIR}/bench_fitscol.cpp)
target_link_libraries(bench_fitscol PRIVATE halvo vos PkgConfig::CFITSIO benchmark::benchmark)
