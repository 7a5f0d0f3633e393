target_sources(quorvel_core PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/Config.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConfigKeys.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConfigWriter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ProfileStore.cpp)
