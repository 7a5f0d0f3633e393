#include "OptionsCheck.h"

#include "Messages.h"

#include "platform/GbakLocations.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QString missingText(const SchedulerOptions& options) {
    if (options.GBAKFldr.empty())
        return QStringLiteral("Missing: the folder of GBAK.EXE (gbak) is not set, and none was found in the "
                              "usual installation folders.");
    if (!HasGbakExecutable(options.GBAKFldr))
        return QStringLiteral("Missing: GBAK.EXE (gbak) was not found in the folder %1.")
            .arg(QString::fromStdString(options.GBAKFldr));
    return {};
}

} // namespace

void ShowOptionsPlaceholder(QWidget* parent, const SchedulerOptions& options, const QString& configPath) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("TfOptions"));
    dialog.setWindowTitle(QStringLiteral("Scheduler options"));
    auto* layout = new QVBoxLayout(&dialog);
    QString text =
        QStringLiteral("GBAK folder: %1\nStartup: %2\n\n")
            .arg(options.GBAKFldr.empty() ? QStringLiteral("(none)") : QString::fromStdString(options.GBAKFldr),
                 options.Startup == 0 ? QStringLiteral("Application") : QStringLiteral("Service"));
    const QString missing = missingText(options);
    if (!missing.isEmpty())
        text += missing + QStringLiteral("\n\n");
    text += QStringLiteral("This version has no options dialog yet: set GBAKFldr in the [Options] section of "
                           "%1 and start the manager again.")
                .arg(configPath);
    auto* label = new QLabel(text, &dialog);
    label->setObjectName(QStringLiteral("lblOptions"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMinimumWidth(420);
    layout->addWidget(label);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    dialog.exec();
}

bool CheckSchedulerOptions(QWidget* parent, SchedulerOptions& options, const QString& configPath) {
    if (!options.GBAKFldr.empty() && HasGbakExecutable(options.GBAKFldr))
        return true;
    ShowOptionsPlaceholder(parent, options, configPath);
    if (options.GBAKFldr.empty())
        Messages::error(parent, QStringLiteral("Incomplete scheduler options."));
    return false;
}
