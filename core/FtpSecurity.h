#pragma once

#include <optional>
#include <string>
#include <string_view>

// How an FTP upload is protected: plain FTP, FTP with TLS after AUTH TLS on the FTP port (RFC 4217), FTP with TLS
// from the first byte, or SFTP over SSH. Stored as these numbers under the task key FTPSecurity.
enum class FtpSecurity { None = 0, ExplicitTls = 1, ImplicitTls = 2, Sftp = 3 };

// The prefix of a SHA-256 host key fingerprint as `ssh-keygen -lf` prints it.
inline constexpr std::string_view FingerprintPrefix = "SHA256:";

// The fingerprint text in the form `ssh-keygen -lf` prints ("SHA256:" and 43 Base64 characters), from that form
// or the bare Base64 text, with or without its '=' padding; nothing when the text is not a SHA-256 fingerprint.
std::optional<std::string> NormalizedHostKey(const std::string& text);
