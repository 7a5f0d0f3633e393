# The manager's start-up, list refresh and idle cost (bench/manager.sh runs it under Xvfb).
if(TARGET quorman_widgets)
    add_executable(manager_bench ${CMAKE_CURRENT_LIST_DIR}/manager_bench.cpp)
    target_link_libraries(manager_bench PRIVATE quorman_widgets quorman_resources)
endif()
