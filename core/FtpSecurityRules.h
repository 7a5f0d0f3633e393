#pragma once

#include "Task.h"
#include "TaskRules.h"

#include <array>
#include <optional>
#include <string>

// The FTP page's security choice, apart from its widgets: the names of the choices in the order of their stored
// numbers, the port that goes with each, the controls each uses, and the checks before saving.
namespace FtpSecurityRules {

inline constexpr std::array<const char*, 4> ChoiceNames = {"None (plain FTP)", "Explicit TLS (FTPS)",
                                                           "Implicit TLS (FTPS)", "SFTP (SSH)"};

// 21 for FTP and explicit TLS, 990 for implicit TLS, 22 for SFTP.
int defaultPort(int security);
// The port box's text after the choice changed from one security to another: an empty box or the old choice's
// default port becomes the new choice's default; a port the user typed stays.
std::string portAfterChange(const std::string& port, int from, int to);
// The controls enabled for the choice: the CA file for TLS, the host key and key file for SFTP; passive mode is
// FTP's only.
void cboFTPSecurityChange(int security, RuleEffects& effects);
// The checks of the FTP mirror's security: a known choice and, for SFTP, a user name and a host key fingerprint,
// taken in the form `ssh-keygen -lf` prints it (the task's text is normalised to it). Nothing without the mirror.
std::optional<TaskCheckFailure> check(TGBAKTask& task);

} // namespace FtpSecurityRules
