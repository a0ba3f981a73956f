# Copies from and to FITS (c_tbtcpy: FITS to FITS, to .tab and .txt, .tab
# to FITS) at 10^4 and 10^6 rows, whole sessions against CFITSIO's copy
# or its read plus the target's byte writes; and the read-only open of a
# FITS table of 999 columns of mixed kinds.
add_executable(bench_fitscopy ${CMAKE_CURRENT_LIST_DIR}/bench_fitscopy.cpp)
target_link_libraries(bench_fitscopy PRIVATE halvo vos PkgConfig::CFITSIO benchmark::benchmark)
