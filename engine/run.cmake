target_sources(quorvel_engine PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/TGBAKExecute.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Runner.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RunBackup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MirrorStep.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VerifyRestore.cpp)
