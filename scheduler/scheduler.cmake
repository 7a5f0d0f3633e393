# The minute pass, the minute loop and the GBAK folder lookup, shared by the service and the manager.
add_library(quorvel_scheduler STATIC
    ${CMAKE_CURRENT_LIST_DIR}/FindGbakFolder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MinuteLoop.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SchedulingPass.cpp
)
target_include_directories(quorvel_scheduler PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(quorvel_scheduler PUBLIC quorvel_engine)
