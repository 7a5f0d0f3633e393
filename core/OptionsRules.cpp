/*
 * Tidies the options dialog's values and checks them before saving, returning the message of the
 * first rule that fails, or nothing.
 */
#include "OptionsRules.h"

#include "TaskRules.h"
#include "platform/FileKind.h"
#include "platform/GbakLocations.h"

#include <filesystem>

std::optional<std::string> ValidateOptions(SchedulerOptions& options, const NetworkFolderTest& isNetworkFolder) {
    // "/" becomes empty instead of losing its only character, so the root is then reported as
    // holding no gbak.
    options.GBAKFldr = options.GBAKFldr == "/" ? std::string() : WithoutTrailingSeparator(options.GBAKFldr);
    const std::string& folder = options.GBAKFldr;
    if (folder.empty() || !HasGbakExecutable(folder))
        return GbakMissingMessage;
    if (!IsFullPath(folder))
        return GbakRelativeMessage;
    // A folder that cannot be examined is not known to be remote.
    const Result<bool> remote = isNetworkFolder ? isNetworkFolder(folder) : Result<bool>(false);
    if (remote && *remote)
        return GbakRemoteMessage;
    if (const std::string& metrics = options.MetricsFile; !metrics.empty()) {
        if (!IsFullPath(metrics))
            return MetricsRelativeMessage;
        // Only the parent folder must exist; the metrics file itself may still be absent.
        if (!IsFolder(std::filesystem::path(metrics).parent_path().string()))
            return MetricsFolderMessage;
    }
    return std::nullopt;
}
