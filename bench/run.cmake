# The tool's whole run (demo installation, stand-in server, the real quorel
# binary) for 10^2 to 10^5 components, beside the same run against a server
# that replays recorded replies, and beside the floor programs that do the
# least work with the same files (floor_fits through CFITSIO, floor_raw with
# plain system calls), and floor_start: the start and end of a process linked
# with CFITSIO, nothing between.
if(TARGET quorel AND TARGET quorel_core AND TARGET standin_support AND TARGET demo_catalogue)
  add_executable(rss_launch ${CMAKE_CURRENT_LIST_DIR}/rss_launch.cpp)
  add_executable(floor_fits ${CMAKE_CURRENT_LIST_DIR}/floor_fits.cpp)
  target_link_libraries(floor_fits PRIVATE quorel_core PkgConfig::CFITSIO)
  add_executable(floor_raw ${CMAKE_CURRENT_LIST_DIR}/floor_raw.cpp)
  add_executable(floor_start ${CMAKE_CURRENT_LIST_DIR}/floor_start.cpp)
  target_link_libraries(floor_start PRIVATE PkgConfig::CFITSIO)
  add_executable(bench_run ${CMAKE_CURRENT_LIST_DIR}/bench_run.cpp)
  target_link_libraries(bench_run PRIVATE demo_catalogue standin_support PkgConfig::CFITSIO benchmark::benchmark)
  target_compile_definitions(bench_run PRIVATE
                             ORVO_ROOT_DIR="${QUOREL_TREE_ROOT}" QUOREL_EXE="$<TARGET_FILE:quorel>"
                             RSS_LAUNCH_EXE="$<TARGET_FILE:rss_launch>"
                             FLOOR_FITS_EXE="$<TARGET_FILE:floor_fits>" FLOOR_RAW_EXE="$<TARGET_FILE:floor_raw>"
                             FLOOR_START_EXE="$<TARGET_FILE:floor_start>")
  add_dependencies(bench_run quorel standin_server rss_launch floor_fits floor_raw floor_start)
endif()
