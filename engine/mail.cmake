# Log e-mail step: message pieces, SMTP client (libcurl, loaded on first use: ftp.cmake) and MailLog.
target_sources(quorvel_engine PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/MailMessage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SmtpClient.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MailStep.cpp)
