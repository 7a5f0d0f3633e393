#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One scheduled backup task, as stored in a [TaskN] section of the configuration file.
// Fields keep the order and names of the configuration keys; credentials are clear text in memory.
struct TGBAKTask {
    std::string Database;
    std::string UserName;
    std::string Password;
    bool File = false;
    std::string LocalFldr;
    std::string MirrorFldr;
    bool Device = false;
    std::string DeviceName;
    bool Zipped = false;
    std::string ZIPpass;
    bool Plain = false;
    int32_t Preserved = 0;
    bool Smart = false;
    bool Monday = false;
    bool Tuesday = false;
    bool Wednesday = false;
    bool Thursday = false;
    bool Friday = false;
    bool Saturday = false;
    bool Sunday = false;
    int32_t Time = 0;
    int32_t Minute = 0;
    bool UseServiceManager = false;
    bool Compressed = false;
    bool Garbage = false;
    bool Checksum = false;
    bool Limbo = false;
    bool Metadata = false;
    bool Transportable = false;
    int32_t Priority = 0;
    bool LogFile = false;
    bool Summary = false;
    std::string LogFileName;
    bool EMail = false;
    bool EMailError = false;
    std::string Address;
    std::string SMTP;
    int32_t SMTPport = 0;
    // The SMTP port as typed in the properties dialog: when set, the writer stores this text under SMTPport in
    // place of the integer (a reader that finds no number there takes 25). Loading never sets it.
    std::optional<std::string> SMTPportText;
    std::string SMTPuser;
    std::string SMTPpass;
    bool ZipLogFile = false;
    std::string EmailSubject;
    bool FTPMirror1 = false;
    std::string FTPhost;
    int32_t FTPport = 0;
    std::string FTPuser;
    std::string FTPpass;
    std::string FTPfolder;
    bool FTPpassive = false;
    std::string BeforeExecute;
    std::string AfterExecute;
    int32_t MailSecurity = 0;
    bool Enabled = false;
    bool UnlimitedPlainSet = false;
    std::string SkipData;
    bool UseISC_USER = false;
    bool UseISC_PASSWORD = false;
    // After a successful file-target backup, restore it into a scratch database to prove it restores.
    bool VerifyRestore = false;
    // How the FTP upload is protected: 0 plain FTP, 1 explicit TLS, 2 implicit TLS, 3 SFTP.
    int32_t FTPSecurity = 0;
    // TLS: a CA bundle trusted besides the system's CAs.
    std::string FTPCAFile;
    // SFTP: the server's pinned host key fingerprint ("SHA256:..."), the private key file and its passphrase.
    std::string SFTPHostKey;
    std::string SFTPKeyFile;
    std::string SFTPKeyPass;
    // Notifications of each run, empty when off: a dead-man's switch URL requested at the start ("/start"), on
    // success and on failure ("/fail"), and a webhook URL that receives the run's status as JSON at its end.
    std::string PingURL;
    std::string WebhookURL;
    // Upload of the backup file to an S3-compatible object store, as "<S3Prefix>/<file name>" in S3Bucket.
    bool S3Upload = false;
    std::string S3Endpoint; // "https://s3.eu-central-1.amazonaws.com", "http://minio.lan:9000"
    std::string S3Region;
    std::string S3Bucket;
    std::string S3Prefix;
    std::string S3AccessKey;
    std::string S3SecretKey;
    bool S3PathStyle = false; // bucket in the path instead of the host name
    std::string S3CAFile;

    // Day flag for a tm_wday value (0 = Sunday ... 6 = Saturday).
    bool dayFlag(int weekday) const;
    // Whether a scheduled run backs up on a day (tm_wday value): a file target on its selected days, a device
    // target, stored without days, every day.
    bool scheduledOn(int weekday) const;

    bool operator==(const TGBAKTask&) const = default;
};

// The number of a task's number text: digits only, from "0" to "2147483647", without sign, blanks or leading zero,
// so that each number has exactly one text (the section name, the lock file, the error log and "/run N" all name
// the same task). Nothing for any other text. The scheduling pass, "/run" and the configuration writer all use it.
std::optional<int32_t> ParseTaskNumber(std::string_view text);

// The rule above as the error and trace texts state it.
inline constexpr const char* TaskNumberRule =
    "A task number has digits only (0 to 2147483647), without sign, blanks or leading zero.";

// One loaded task: the section name with every "Task" removed, and its record.
struct TaskEntry {
    std::string number;
    TGBAKTask task;
};

// The loaded tasks of one program, in the order of the sections in the file (not sorted).
using TaskList = std::vector<TaskEntry>;
