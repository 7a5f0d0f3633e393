# FTP upload step (libcurl) and the process-wide libcurl initialisation shared with the mail step.
target_sources(quorvel_engine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/CurlGlobal.cpp)
target_link_libraries(quorvel_engine PUBLIC CURL::libcurl)
target_sources(quorvel_engine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/FtpSession.cpp ${CMAKE_CURRENT_LIST_DIR}/FtpStep.cpp)
