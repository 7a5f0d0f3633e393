#pragma once

#include "SchedulerOptions.h"
#include "platform/Status.h"

#include <functional>
#include <optional>
#include <string>

inline constexpr const char* GbakMissingMessage = "GBAK.EXE not found in the specified folder.";
inline constexpr const char* GbakRemoteMessage = "GBAK.EXE must be on your local drive.";
// A folder that is not absolute would be looked up from whatever folder a run starts in.
inline constexpr const char* GbakRelativeMessage = "GBAK folder must be a full path.";
// The service writes the metrics file from its own working folder, beside a temporary file it renames over it.
inline constexpr const char* MetricsRelativeMessage = "Metrics file must be a full path.";
inline constexpr const char* MetricsFolderMessage = "Metrics file folder not found.";

// Whether a folder lies on a network file system (platform's IsNetworkFolder, or a stand-in).
using NetworkFolderTest = std::function<Result<bool>(const std::string&)>;

// The options dialog's checks before saving, in order; the first failure ends them with its message. The GBAK folder
// loses one trailing separator first, whatever the checks find; it must hold gbak and lie on a local drive (a folder
// that cannot be examined is not known to be remote). A metrics file, when one is named, is a full path in a folder
// that exists.
std::optional<std::string> ValidateOptions(SchedulerOptions& options, const NetworkFolderTest& isNetworkFolder);
