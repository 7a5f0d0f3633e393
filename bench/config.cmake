add_executable(config_load_bench ${CMAKE_CURRENT_LIST_DIR}/config_load.cpp)
target_link_libraries(config_load_bench PRIVATE quorvel_core)
