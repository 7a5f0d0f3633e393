/*
 * Maps the FTP security choice number to its default port, to the port box text after a change,
 * and to the controls it enables, and checks an FTP mirror's security before saving. All of these
 * take the stored choice number. check also rewrites the task's host key into its normalised form,
 * so it changes the task it checks.
 */
#include "FtpSecurityRules.h"

#include "FtpSecurity.h"

namespace FtpSecurityRules {

// A number outside the enumerators matches no case and falls through to 21, as plain FTP does.
int defaultPort(int security) {
    switch (static_cast<FtpSecurity>(security)) {
    case FtpSecurity::ImplicitTls:
        return 990;
    case FtpSecurity::Sftp:
        return 22;
    case FtpSecurity::None:
    case FtpSecurity::ExplicitTls:
        break;
    }
    return 21;
}

std::string portAfterChange(const std::string& port, int from, int to) {
    // For example, a change from 0 to 3 with "21" in the box gives "22", while "2121" stays
    // "2121".
    if (port.empty() || port == std::to_string(defaultPort(from)))
        return std::to_string(defaultPort(to));
    return port;
}

void cboFTPSecurityChange(int security, RuleEffects& effects) {
    const bool tls = security == static_cast<int>(FtpSecurity::ExplicitTls) ||
                     security == static_cast<int>(FtpSecurity::ImplicitTls);
    const bool sftp = security == static_cast<int>(FtpSecurity::Sftp);
    // Every control gets an entry, true or false, so switching away from a choice disables its
    // controls again.
    for (const char* name : {"lblFTPCAFile", "txtFTPCAFile", "cmdFTPCAFile"})
        effects.enabled.emplace_back(name, tls);
    for (const char* name : {"lblSFTPHostKey", "txtSFTPHostKey", "cmdSFTPHostKey", "lblSFTPKeyFile", "txtSFTPKeyFile",
                             "cmdSFTPKeyFile", "lblSFTPKeyPass", "txtSFTPKeyPass"})
        effects.enabled.emplace_back(name, sftp);
    effects.enabled.emplace_back("chkFTPpassive", !sftp);
}

std::optional<TaskCheckFailure> check(TGBAKTask& task) {
    auto failure = [](const char* message, const char* focus) {
        return TaskCheckFailure{message, PropertiesPage::Target, TargetPage::Ftp, focus, false};
    };
    if (!task.FTPMirror1)
        return std::nullopt;
    // The range comes from ChoiceNames, so a number the list cannot show is refused before any
    // SFTP check.
    if (task.FTPSecurity < 0 || task.FTPSecurity >= static_cast<int>(ChoiceNames.size()))
        return failure("Select the FTP security.", "cboFTPSecurity");
    // Plain FTP and both TLS choices need no further fields here.
    if (task.FTPSecurity != static_cast<int>(FtpSecurity::Sftp))
        return std::nullopt;
    if (task.FTPuser.empty())
        return failure("Insert the SFTP user name.", "txtFTPuser");
    if (task.SFTPHostKey.empty())
        return failure("Insert the server's host key fingerprint, or get it from the server with \"Get "
                       "fingerprint\".",
                       "txtSFTPHostKey");
    const std::optional<std::string> key = NormalizedHostKey(task.SFTPHostKey);
    if (!key)
        return failure("The host key fingerprint is not a SHA-256 fingerprint as ssh-keygen -lf prints it "
                       "(SHA256:...).",
                       "txtSFTPHostKey");
    // The normalised text replaces what was typed, so the saved task holds the "SHA256:" form.
    task.SFTPHostKey = *key;
    return std::nullopt;
}

} // namespace FtpSecurityRules
