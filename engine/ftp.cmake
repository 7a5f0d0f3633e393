# FTP upload step and the process-wide libcurl initialisation shared with the mail step. libcurl is not linked: it
# is loaded on first use (CurlOnDemand.cpp), so a program that uploads or mails nothing does not carry it.
target_sources(quorvel_engine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/CurlGlobal.cpp ${CMAKE_CURRENT_LIST_DIR}/CurlOnDemand.cpp)
target_include_directories(quorvel_engine PUBLIC ${CURL_INCLUDE_DIRS})
target_link_libraries(quorvel_engine PUBLIC ${CMAKE_DL_LIBS})
target_sources(quorvel_engine PRIVATE ${CMAKE_CURRENT_LIST_DIR}/FtpSession.cpp ${CMAKE_CURRENT_LIST_DIR}/FtpStep.cpp)
