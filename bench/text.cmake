# Whole reads of text tables through the c_ entry points against read()
# and strtod() of the same file; time and peak memory.
add_executable(bench_text ${CMAKE_CURRENT_LIST_DIR}/bench_text.cpp)
target_link_libraries(bench_text PRIVATE halvo benchmark::benchmark)
