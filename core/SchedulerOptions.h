#pragma once

#include <cstdint>
#include <string>

// Global options of the [Options] section, plus the product name.
struct SchedulerOptions {
    std::string Title = "Quorvel";
    std::string GBAKFldr;
    int32_t Startup = 0;
    int32_t Mode = 0;
    bool InfoRefresh = true;
    bool Trace = false;
    int32_t EmailMode = 0;
    std::string SenderEmail;
    std::string SenderName;
    std::string ProxyHost;
    int32_t ProxyPort = 0;
    std::string ProxyUser;
    std::string ProxyPass;
    int32_t ProxyType = 0;
    bool FirstDayMonthlyBackup = false;
    bool SmartSet12MonthBackup = false;
    // Extra CA bundle trusted for SMTP over TLS besides the system store; empty for none.
    std::string MailCAFile;
    // A file the service rewrites with the status in Prometheus' text format (for node_exporter's textfile
    // collector) at its start, after every run and once a minute; empty for none.
    std::string MetricsFile;

    bool operator==(const SchedulerOptions&) const = default;
};

// The manager's window state kept in [Options].
struct Appearance {
    bool ToolBar = true;
    bool StatusBar = true;
    int32_t Height = 400;
    int32_t Width = 600;
    int32_t Top = 0;
    int32_t Left = 0;

    bool operator==(const Appearance&) const = default;
};

// Proxy kinds, indexes of the ProxyType option.
enum class ProxyKind {
    None = 0,
    UserSite,
    Site,
    Open,
    UserPass,
    Transparent,
    UserHostFireWallID,
    NovellBorder,
    HttpProxyWithFtp,
    CustomProxy
};

// E-mail forms, values of the EmailMode option.
enum class EmailForm { Html = 0, AttachedLog = 1, AttachedZippedLog = 2 };
