/*
 * Lets an action go on only when the gbak folder is set and holds gbak; otherwise it opens the
 * options through openOptions and gives false.
 */
#include "OptionsCheck.h"

#include "Messages.h"

#include "platform/GbakLocations.h"

bool CheckSchedulerOptions(QWidget* parent, const SchedulerOptions& options, const std::function<void()>& openOptions) {
    if (!options.GBAKFldr.empty() && HasGbakExecutable(options.GBAKFldr))
        return true;
    openOptions();
    if (options.GBAKFldr.empty())
        Messages::error(parent, QStringLiteral("Incomplete scheduler options."));
    return false;
}
