/*
 * Converts between the stored scheduler options and the options dialog's form. List choices travel
 * as item indexes into the item lists below, texts as QStrings, and the proxy port as typed text.
 * FormFromOptions fills a form, and OptionsFromForm writes one back over a base options value, so
 * fields the form lacks keep their stored values.
 */
#include "OptionsForm.h"

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

std::string bytes(const QString& value) {
    return value.toStdString();
}

// A stored value that names no item shows the first one.
int index(int value, const QStringList& items) {
    // Example: 5 with two items, or -1, gives 0; 1 with two items stays 1.
    return value >= 0 && value < items.size() ? value : 0;
}

} // namespace

QStringList StartupItems() {
    return {QStringLiteral("Application"), QStringLiteral("Service")};
}

QStringList ModeItems() {
    return {QStringLiteral("Manual startup"), QStringLiteral("Automatic startup")};
}

QStringList EmailModeItems() {
    return {QStringLiteral("HTML"), QStringLiteral("Attached log file"), QStringLiteral("Attached zipped log file")};
}

QStringList ProxyTypeItems() {
    return {QStringLiteral("None"),
            QStringLiteral("UserSite"),
            QStringLiteral("Site"),
            QStringLiteral("Open"),
            QStringLiteral("UserPass"),
            QStringLiteral("Transparent"),
            QStringLiteral("UserHostFireWallID"),
            QStringLiteral("NovellBorder"),
            QStringLiteral("HttpProxyWithFtp"),
            QStringLiteral("CustomProxy")};
}

OptionsForm FormFromOptions(const SchedulerOptions& options, bool servicesAvailable) {
    OptionsForm form;
    form.gbakFolder = text(options.GBAKFldr);
    // Without a service manager the startup kind is forced to 0 (Application) whatever was stored,
    // so the dialog cannot show Service.
    form.startup = servicesAvailable ? index(options.Startup, StartupItems()) : 0;
    form.mode = index(options.Mode, ModeItems());
    form.trace = options.Trace;
    form.emailMode = index(options.EmailMode, EmailModeItems());
    form.senderEmail = text(options.SenderEmail);
    form.senderName = text(options.SenderName);
    form.proxyHost = text(options.ProxyHost);
    // The port goes into the form as decimal text; OptionsFromForm reads it back through
    // ProxyPortValue.
    form.proxyPort = QString::number(options.ProxyPort);
    form.proxyUser = text(options.ProxyUser);
    form.proxyPass = text(options.ProxyPass);
    form.proxyType = index(options.ProxyType, ProxyTypeItems());
    form.firstDayMonthlyBackup = options.FirstDayMonthlyBackup;
    form.smartSet12MonthBackup = options.SmartSet12MonthBackup;
    form.mailCAFile = text(options.MailCAFile);
    form.metricsFile = text(options.MetricsFile);
    return form;
}

SchedulerOptions OptionsFromForm(const OptionsForm& form, SchedulerOptions base) {
    base.GBAKFldr = bytes(form.gbakFolder);
    // Indexes are stored as given, with no range check here; they are bounded only when read back
    // through index.
    base.Startup = form.startup;
    base.Mode = form.mode;
    base.Trace = form.trace;
    base.EmailMode = form.emailMode;
    base.SenderEmail = bytes(form.senderEmail);
    base.SenderName = bytes(form.senderName);
    base.ProxyHost = bytes(form.proxyHost);
    base.ProxyPort = ProxyPortValue(form.proxyPort);
    base.ProxyUser = bytes(form.proxyUser);
    base.ProxyPass = bytes(form.proxyPass);
    base.ProxyType = form.proxyType;
    base.FirstDayMonthlyBackup = form.firstDayMonthlyBackup;
    base.SmartSet12MonthBackup = form.smartSet12MonthBackup;
    base.MailCAFile = bytes(form.mailCAFile);
    base.MetricsFile = bytes(form.metricsFile);
    return base;
}

int32_t ProxyPortValue(const QString& text) {
    bool ok = false;
    // Example: " 8080 " gives 8080; "80a", an empty text or a number beyond int range fails the
    // conversion and gives 0.
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

QString WithoutTrailingSeparator(const QString& folder) {
    // Only one separator goes: "/opt/fb/bin/" becomes "/opt/fb/bin", "/opt//" becomes "/opt/", and
    // "/" becomes empty.
    return folder.endsWith(QLatin1Char('/')) ? folder.chopped(1) : folder;
}
