# The first append of a FITS change session (one row with every cell put
# at 10^3 and 10^7 rows, one with a cell left undefined, ten rows of a
# 10^7-element array column), each against CFITSIO's own append; peak
# memory beside the times and instructions.
add_executable(bench_append ${CMAKE_CURRENT_LIST_DIR}/bench_append.cpp)
target_link_libraries(bench_append PRIVATE halvo vos PkgConfig::CFITSIO benchmark::benchmark)
