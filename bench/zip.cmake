# Driver of bench/zip_bench.sh: the engine's AddToZip on one file.
add_executable(zip_bench ${CMAKE_CURRENT_LIST_DIR}/zip_bench_main.cpp)
target_link_libraries(zip_bench PRIVATE quorvel_engine)
