#pragma once

#include "core/SchedulerOptions.h"

#include <QString>
#include <QStringList>

#include <cstdint>

// The options as the options dialog shows them: texts as typed, the startup kind and the lists by item index.
struct OptionsForm {
    QString gbakFolder;
    int startup = 0; // 0 Application, 1 Service
    int mode = 0;    // 0 Manual startup, 1 Automatic startup
    bool trace = false;
    int emailMode = 0;
    QString senderEmail;
    QString senderName;
    QString proxyHost;
    QString proxyPort;
    QString proxyUser;
    QString proxyPass;
    int proxyType = 0;
    bool firstDayMonthlyBackup = false;
    bool smartSet12MonthBackup = false;
    QString mailCAFile;
    QString metricsFile;

    bool operator==(const OptionsForm&) const = default;
};

// The items of the dialog's lists, in index order.
QStringList StartupItems();
QStringList ModeItems();
QStringList EmailModeItems();
QStringList ProxyTypeItems();

// The form for the options; without a service manager the startup kind shows Application.
OptionsForm FormFromOptions(const SchedulerOptions& options, bool servicesAvailable);
// The options with every value of the form; what the form does not show stays as in base.
SchedulerOptions OptionsFromForm(const OptionsForm& form, SchedulerOptions base);
// A proxy port as typed: a decimal number (blanks around it allowed), otherwise 0.
int32_t ProxyPortValue(const QString& text);
// The folder without one trailing separator.
QString WithoutTrailingSeparator(const QString& folder);
