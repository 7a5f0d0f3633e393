target_sources(quorvel_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Process.cpp)
target_sources(quorvel_platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/WriteBack.cpp)
