#include "ConfigKeys.h"

namespace {
using T = TGBAKTask;
using O = SchedulerOptions;
using A = Appearance;
constexpr unsigned Everywhere = ServiceReads | CreatedWithFile | OptionsDialog;
} // namespace

const std::vector<KeySpec<TGBAKTask>>& TaskKeys() {
    static const std::vector<KeySpec<T>> keys = {
        {"Database", &T::Database},
        {"UserName64", &T::UserName, 0, Storage::CredentialPair, "UserName"},
        {"Password64", &T::Password, 0, Storage::CredentialPair, "Password", Secret},
        {"File", &T::File},
        {"Device", &T::Device},
        {"LocalFldr", &T::LocalFldr},
        {"MirrorFldr", &T::MirrorFldr},
        {"Zipped", &T::Zipped},
        {"ZIPpass64", &T::ZIPpass, 0, Storage::Scrambled64, nullptr, FileTargetOnly | Secret},
        {"FTPMirror1", &T::FTPMirror1},
        {"Plain", &T::Plain},
        {"Preserved", &T::Preserved},
        {"Smart", &T::Smart},
        {"Monday", &T::Monday},
        {"Tuesday", &T::Tuesday},
        {"Wednesday", &T::Wednesday},
        {"Thursday", &T::Thursday},
        {"Friday", &T::Friday},
        {"Saturday", &T::Saturday},
        {"Sunday", &T::Sunday},
        {"UnlimitedPlainSet", &T::UnlimitedPlainSet},
        {"FTPhost", &T::FTPhost},
        {"FTPport", &T::FTPport, 21},
        {"FTPuser64", &T::FTPuser, 0, Storage::Scrambled64},
        {"FTPpass64", &T::FTPpass, 0, Storage::Scrambled64, nullptr, Secret},
        {"FTPfolder", &T::FTPfolder},
        {"FTPpassive", &T::FTPpassive},
        {"DeviceName", &T::DeviceName},
        {"UseServiceManager", &T::UseServiceManager},
        {"Compressed", &T::Compressed},
        {"Garbage", &T::Garbage},
        {"Checksum", &T::Checksum},
        {"Limbo", &T::Limbo},
        {"Metadata", &T::Metadata},
        {"Transportable", &T::Transportable},
        {"Priority", &T::Priority},
        {"LogFile", &T::LogFile},
        {"EMailError", &T::EMailError},
        {"Summary", &T::Summary},
        {"LogFileName", &T::LogFileName},
        {"EMail", &T::EMail},
        {"ZipLogFile", &T::ZipLogFile},
        {"Address", &T::Address},
        {"SMTP", &T::SMTP},
        {"SMTPport", &T::SMTPport, 25},
        {"SMTPuser64", &T::SMTPuser, 0, Storage::CredentialPair, "SMTPuser", MailOnly},
        {"SMTPpass64", &T::SMTPpass, 0, Storage::CredentialPair, "SMTPpass", MailOnly | Secret},
        {"EmailSubject", &T::EmailSubject},
        {"MailSecurity", &T::MailSecurity},
        {"Time", &T::Time},
        {"Minute", &T::Minute},
        {"BeforeExecute", &T::BeforeExecute},
        {"AfterExecute", &T::AfterExecute},
        {"SkipData", &T::SkipData},
        {"UseISC_USER", &T::UseISC_USER},
        {"UseISC_PASSWORD", &T::UseISC_PASSWORD},
        {"Enabled", &T::Enabled},
        {"VerifyRestore", &T::VerifyRestore, 0, Storage::Plain, nullptr, FileTargetOnly | WrittenWhenOn},
        // Encrypted uploads; absent keys mean plain FTP.
        {"FTPSecurity", &T::FTPSecurity, 0, Storage::Plain, nullptr, WrittenWhenSet},
        {"FTPCAFile", &T::FTPCAFile, 0, Storage::Plain, nullptr, WrittenWhenSet},
        {"SFTPHostKey", &T::SFTPHostKey, 0, Storage::Plain, nullptr, WrittenWhenSet},
        {"SFTPKeyFile", &T::SFTPKeyFile, 0, Storage::Plain, nullptr, WrittenWhenSet},
        {"SFTPKeyPass64", &T::SFTPKeyPass, 0, Storage::Scrambled64, nullptr, WrittenWhenSet | Secret},
        // URLs may hold credentials ("https://user:password@host/..."), so they are stored scrambled.
        {"PingURL64", &T::PingURL, 0, Storage::Scrambled64, nullptr, WrittenWhenSet | UrlWithCredentials},
        {"WebhookURL64", &T::WebhookURL, 0, Storage::Scrambled64, nullptr, WrittenWhenSet | UrlWithCredentials},
        // Upload to an S3-compatible object store; absent keys mean none.
        {"S3Upload", &T::S3Upload, 0, Storage::Plain, nullptr, WrittenWhenOn},
        {"S3Endpoint", &T::S3Endpoint, 0, Storage::Plain, nullptr, WrittenWhenSet},
        {"S3Region", &T::S3Region, 0, Storage::Plain, nullptr, WrittenWhenSet},
        {"S3Bucket", &T::S3Bucket, 0, Storage::Plain, nullptr, WrittenWhenSet},
        {"S3Prefix", &T::S3Prefix, 0, Storage::Plain, nullptr, WrittenWhenSet},
        {"S3AccessKey64", &T::S3AccessKey, 0, Storage::Scrambled64, nullptr, WrittenWhenSet},
        {"S3SecretKey64", &T::S3SecretKey, 0, Storage::Scrambled64, nullptr, WrittenWhenSet | Secret},
        {"S3PathStyle", &T::S3PathStyle, 0, Storage::Plain, nullptr, WrittenWhenOn},
        {"S3CAFile", &T::S3CAFile, 0, Storage::Plain, nullptr, WrittenWhenSet},
    };
    return keys;
}

const std::vector<KeySpec<SchedulerOptions>>& OptionKeys() {
    static const std::vector<KeySpec<O>> keys = {
        {"GBAKFldr", &O::GBAKFldr, 0, Storage::Plain, nullptr, Everywhere},
        {"Startup", &O::Startup, 0, Storage::Plain, nullptr, CreatedWithFile | OptionsDialog},
        {"Mode", &O::Mode, 0, Storage::Plain, nullptr, CreatedWithFile | OptionsDialog},
        {"InfoRefresh", &O::InfoRefresh, 1, Storage::Plain, nullptr, CreatedWithFile},
        {"Trace", &O::Trace, 0, Storage::Plain, nullptr, Everywhere},
        {"EmailMode", &O::EmailMode, 0, Storage::Plain, nullptr, Everywhere},
        {"SenderEmail", &O::SenderEmail, 0, Storage::Plain, nullptr, Everywhere},
        {"SenderName", &O::SenderName, 0, Storage::Plain, nullptr, Everywhere},
        {"ProxyHost", &O::ProxyHost, 0, Storage::Plain, nullptr, Everywhere},
        {"ProxyPort", &O::ProxyPort, 0, Storage::Plain, nullptr, Everywhere},
        {"ProxyUser", &O::ProxyUser, 0, Storage::Scrambled64, nullptr, Everywhere},
        {"ProxyPass", &O::ProxyPass, 0, Storage::Scrambled64, nullptr, Everywhere | Secret},
        {"ProxyType", &O::ProxyType, 0, Storage::Plain, nullptr, Everywhere},
        {"FirstDayMonthlyBackup", &O::FirstDayMonthlyBackup, 0, Storage::Plain, nullptr, Everywhere},
        {"SmartSet12MonthBackup", &O::SmartSet12MonthBackup, 0, Storage::Plain, nullptr, Everywhere},
        // An extra CA bundle for SMTP over TLS, after the classic keys.
        {"MailCAFile", &O::MailCAFile, 0, Storage::Plain, nullptr, ServiceReads | OptionsDialog | WrittenWhenSet},
        // The service's metrics file, after it.
        {"MetricsFile", &O::MetricsFile, 0, Storage::Plain, nullptr, ServiceReads | OptionsDialog | WrittenWhenSet},
    };
    return keys;
}

const std::vector<KeySpec<Appearance>>& FixedAppearanceKeys() {
    static const std::vector<KeySpec<A>> keys = {
        {"ToolBar", &A::ToolBar, 1},
        {"StatusBar", &A::StatusBar, 1},
        {"Height", &A::Height, 400},
        {"Width", &A::Width, 600},
    };
    return keys;
}
