# The one-cell change session of the tool's own output table through the c_
# entry points, against CFITSIO changing it in place and one fsync().
add_executable(bench_toolcell ${CMAKE_CURRENT_LIST_DIR}/bench_toolcell.cpp)
target_link_libraries(bench_toolcell PRIVATE halvo vos PkgConfig::CFITSIO benchmark::benchmark)
