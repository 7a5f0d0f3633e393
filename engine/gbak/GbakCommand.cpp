/*
 * Builds GBAK's command in two forms side by side: a trace text with masked credentials, and an
 * argument vector for execve(). It also derives the child's priority and environment. The Add*
 * steps append to one GbakCommand, so their call order is the argument order. AddExecutable must
 * come last, because it puts the program in front of both forms.
 */
#include "GbakCommand.h"

#include "core/TextUtil.h"
#include "platform/FileKind.h"

#include <algorithm>

namespace {

// In the text form a value holding a blank is enclosed in double quotes; the argument vector takes it as is.
std::string QuotedIfBlank(const std::string& value) {
    return value.find(' ') == std::string::npos ? value : "\"" + value + "\"";
}

// Adds name to both forms; the trailing space in the text lets the next piece follow directly.
void AddSwitch(GbakCommand& command, const std::string& name) {
    command.maskedText += name + " ";
    command.arguments.push_back(name);
}

// Position of the colon after which "service_mgr" goes, or npos when the local server is meant.
std::string::size_type ServerColon(const std::string& database) {
    // Two colons mean server plus drive: in "srv:C:\db.fdb" the first colon is at 3. With one
    // colon, index 1 is a drive letter: in "C:\db", 1+1 = 2 is not above 2, so the server is
    // local. At index 2 or later it is a server: in "srv:/db", 3+1 = 4. A colon at index 0 also
    // counts as local.
    const int colons = CountChar(':', database);
    const auto first = database.find(':');
    if (colons == 2 || (colons == 1 && first + 1 > 2))
        return first;
    return std::string::npos;
}

} // namespace

void AddBackupSwitches(GbakCommand& command, const TGBAKTask& task) {
    AddSwitch(command, "-b");
    const std::pair<bool, const char*> switches[] = {{task.Compressed, "-e"}, {task.Garbage, "-g"},
                                                     {task.Checksum, "-ig"},  {task.Limbo, "-l"},
                                                     {task.Metadata, "-m"},   {task.Transportable, "-t"}};
    for (const auto& [on, name] : switches)
        if (on)
            AddSwitch(command, name);
    // The text always quotes SkipData, while the vector gets it as one unquoted element, so GBAK
    // receives the pattern itself.
    if (!task.SkipData.empty()) {
        command.maskedText += "-skip_d \"" + task.SkipData + "\" ";
        command.arguments.push_back("-skip_d");
        command.arguments.push_back(task.SkipData);
    }
}

void AddLogSwitches(GbakCommand& command, const TGBAKTask& task) {
    if (!task.LogFile)
        return;
    if (!task.Summary)
        AddSwitch(command, "-v");
    command.maskedText += "-y " + QuotedIfBlank(task.LogFileName) + " ";
    command.arguments.push_back("-y");
    command.arguments.push_back(task.LogFileName);
}

void AddConnection(GbakCommand& command, const TGBAKTask& task, const std::string& target) {
    // The placeholders stand in the text only: no -user or -pas element enters the vector, and the
    // real values go to credentials for ChildEnvironment.
    command.maskedText += " -user ****** -pas ****** ";
    command.credentials = {task.UserName, task.Password};
    if (task.UseServiceManager) {
        command.maskedText += MakeServiceArgument(task.Database) + " ";
        for (auto& part : ServiceArgumentParts(task.Database))
            command.arguments.push_back(std::move(part));
    } else {
        command.maskedText += QuotedIfBlank(task.Database) + " ";
        command.arguments.push_back(task.Database);
    }
    // A device target is shown exactly as stored, even with blanks; the vector gets target
    // unchanged either way.
    command.maskedText += task.File ? QuotedIfBlank(target) : target;
    command.arguments.push_back(target);
}

void AddExecutable(GbakCommand& command, const std::string& gbakFldr) {
    // Prepends to text and vector alike, so calling it twice would repeat the program in both.
    command.program = gbakFldr + "/gbak";
    command.maskedText = command.program + " " + command.maskedText;
    command.arguments.insert(command.arguments.begin(), command.program);
}

GbakCommand BuildGbakCommand(const TGBAKTask& task, const std::string& gbakFldr, const std::string& target) {
    GbakCommand command;
    AddBackupSwitches(command, task);
    AddLogSwitches(command, task);
    AddConnection(command, task, target);
    AddExecutable(command, gbakFldr);
    return command;
}

int CountChar(char c, const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), c));
}

std::string MakeServiceArgument(const std::string& database) {
    if (database.empty())
        return {};
    // The blank test covers the whole database text, but only the part after the server colon is
    // quoted: "srv:/my data/x.fdb" gives "-service srv:service_mgr "/my data/x.fdb"".
    const std::string quote = database.find(' ') == std::string::npos ? "" : "\"";
    const auto colon = ServerColon(database);
    if (colon != std::string::npos)
        return "-service " + database.substr(0, colon + 1) + "service_mgr " + quote + database.substr(colon + 1) +
               quote;
    return "-service localhost:service_mgr " + quote + database + quote;
}

std::vector<std::string> ServiceArgumentParts(const std::string& database) {
    if (database.empty())
        return {""};
    const auto colon = ServerColon(database);
    if (colon != std::string::npos)
        return {"-service", database.substr(0, colon + 1) + "service_mgr", database.substr(colon + 1)};
    return {"-service", "localhost:service_mgr", database};
}

std::string GenerateTemporaryFileName(const std::string& folder, const RunJournal& run) {
    run.Trace("Trying to generate temporary backup file name.");
    std::string name;
    // Redraws while NameExists reports the name taken; the loop only ends with a name it found
    // free.
    do
        name = folder + "/" + RandomNumberText() + ".tmp";
    while (NameExists(name));
    run.Trace("Temporary backup file name generated.");
    return name;
}

ProcessPriority PriorityFromTask(int32_t priority) {
    switch (priority) {
    case 0:
        return {19, true};
    case 1:
        return {0, false};
    // Any value besides 0 and 1, negative ones included, is treated as High.
    default:
        return {-10, false};
    }
}

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& base, const GbakCredentials& credentials) {
    std::vector<std::string> result;
    // Inherited entries are dropped before the task's are appended, so the child holds at most one
    // ISC_USER and one ISC_PASSWORD.
    for (const auto& entry : base)
        if (!entry.starts_with("ISC_USER=") && !entry.starts_with("ISC_PASSWORD="))
            result.push_back(entry);
    if (!credentials.user.empty())
        result.push_back("ISC_USER=" + credentials.user);
    if (!credentials.password.empty())
        result.push_back("ISC_PASSWORD=" + credentials.password);
    return result;
}
