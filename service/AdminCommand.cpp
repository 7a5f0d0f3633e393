/*
 * Carries out the /task and /options command lines: lists, shows, creates, edits, copies, deletes,
 * enables and disables backup tasks, and shows or sets the scheduler options in the configuration
 * file. A command's words are split into plain words, Key=Value settings and /yes. Key names are
 * checked against the key tables, and secret values are read from input. The settings go onto the
 * same form or record the dialogs use, the dialogs' checks run, and the configuration writer saves
 * the result. Messages go to stderr. The exit code is 0 when done, 1 when a load or write failed,
 * 2 when the command was refused.
 */
#include "AdminCommand.h"

#include "Verb.h"

#include "core/Clock.h"
#include "core/Config.h"
#include "core/ConfigKeys.h"
#include "core/ConfigWriter.h"
#include "core/IscEnvironment.h"
#include "core/KnownDatabases.h"
#include "core/OptionsRules.h"
#include "core/ProfileStore.h"
#include "core/ProgramFolder.h"
#include "core/RootTrust.h"
#include "core/RunStatusFile.h"
#include "core/TaskForm.h"
#include "core/TaskRules.h"
#include "core/TaskText.h"
#include "core/Trace.h"
#include "engine/net/HttpRequest.h"
#include "platform/NetworkFolder.h"
#include "platform/SecretInput.h"

#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <strings.h>

namespace {

// The process exit codes: Failed for a load or write error, Refused for usage, unknown tasks or
// keys, bad values and failed checks.
constexpr int Done = 0;
constexpr int Failed = 1;
constexpr int Refused = 2;

// A stored secret prints as this mask, an empty one as nothing, so one can tell whether a secret
// is set without seeing it.
constexpr const char* Mask = "******";

constexpr const char* TaskUsage =
    "Usage: quorsvc /task list | show N | new [Key=Value ...] [/yes] | set N Key=Value ... [/yes] | copy N | "
    "delete N | enable N | disable N";
constexpr const char* OptionsUsage = "Usage: quorsvc /options show | set Key=Value ...";

// Prints the message on its own line to stderr and returns Refused (2).
int refuse(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    return Refused;
}

// A task made, copied or enabled here counts its due times from now, as one the manager makes: a due minute that
// passes without a run is then a missed backup. isNew: the number may be an old task's, whose last run is dropped.
// The task is written already, so a failure here is only said.
void countFrom(int32_t number, bool isNew) {
    // isNew is true for a new or copied task, false for one enabled again. A failure only prints;
    // the exit code stays Done.
    if (Status noted = RunStatusFile(runStatusPath()).countFrom(number, appClock().now(), isNew); !noted)
        std::fprintf(stderr, "Can't note the start of task #%d in the run status: %s\n", number, noted.error().c_str());
}

int fail(const Status& status) {
    std::fprintf(stderr, "%s\n", status.error().c_str());
    return Failed;
}

bool same(const std::string& a, const char* b) {
    // Case-insensitive, so "LIST" matches "list" and "password" matches "Password".
    return ::strcasecmp(a.c_str(), b) == 0;
}

struct Setting {
    std::string key;
    std::string value;
};

// The words after the verb's own: plain words (the task number), Key=Value settings and /yes.
struct Request {
    std::vector<std::string> words;
    std::vector<Setting> settings;
    bool yes = false;
};

Request parse(const std::vector<std::string>& args) {
    Request request;
    // Starts at index 2: args[0] is "/task" or "/options" and args[1] the verb. The value is split
    // at the first "=", so "Url=a=b" gives the value "a=b", and "Password=" gives an empty value.
    // An argument starting with "=" stays a plain word.
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const auto equals = arg.find('=');
        if (IsVerb(arg, "/yes"))
            request.yes = true;
        else if (equals != std::string::npos && equals > 0)
            request.settings.push_back({arg.substr(0, equals), arg.substr(equals + 1)});
        else
            request.words.push_back(arg);
    }
    return request;
}

// A key of the table by the file's name, a credential also by its raw name or its name without "64".
template <class Record>
const KeySpec<Record>* findKey(const std::vector<KeySpec<Record>>& keys, const std::string& name) {
    // Returns the first match in table order, or null. A name is matched as written, by the raw
    // name, or with "64" appended, so "Password" finds a key named "Password64".
    for (const auto& key : keys)
        if (same(name, key.name) || (key.rawName && same(name, key.rawName)) || same(name + "64", key.name))
            return &key;
    return nullptr;
}

template <class Record> bool isSecret(const KeySpec<Record>& key) {
    return (key.flags & Secret) != 0;
}

// The key's name as the user says it: the credential's without "64".
std::string plainName(const char* keyName) {
    std::string name = keyName;
    // "Password64" gives "Password"; a name without the suffix is unchanged.
    if (name.ends_with("64"))
        name.resize(name.size() - 2);
    return name;
}

// Every secret of the settings comes from input, in order; a secret on the command line refuses the whole command
// before anything is read.
template <class Record>
std::optional<std::string> readSecrets(std::vector<Setting>& settings, const std::vector<KeySpec<Record>>& keys,
                                       std::FILE* input) {
    // All settings are checked before any input is read, so a refused command consumes nothing. A
    // secret must be given as "-".
    for (const Setting& setting : settings) {
        const KeySpec<Record>* key = findKey(keys, setting.key);
        if (key && isSecret(*key) && setting.value != "-")
            return setting.key +
                   " is a secret and is not taken from the command line, where other users can read "
                   "it: give " +
                   setting.key + "=- and type it (or pipe it) on standard input.";
    }
    // Prompts follow the order of the settings; the first read that fails ends the command with
    // its error.
    for (Setting& setting : settings) {
        const KeySpec<Record>* key = findKey(keys, setting.key);
        if (!key || !isSecret(*key))
            continue;
        const std::string name = plainName(key->name);
        Result<std::string> secret = ReadSecretLine(input, name == "Password" ? "Password: " : name + ": ");
        if (!secret)
            return secret.error();
        setting.value = *secret;
    }
    return std::nullopt;
}

std::optional<int32_t> number(const std::string& text) {
    int32_t value = 0;
    const char* end = text.data() + text.size();
    // The whole text must be a base-10 int32: "", "12x", "+5" and values out of range give
    // nullopt, while "-5" parses.
    const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

struct Range {
    const char* key;
    int32_t low;
    int32_t high;
};

// The values the dialogs' track bars, radio groups and lists can take.
constexpr Range Ranges[] = {
    {"Preserved", 1, 365}, {"Time", 0, 23}, {"Minute", 0, 59},   {"Priority", 0, 2},  {"MailSecurity", 0, 2},
    {"Startup", 0, 1},     {"Mode", 0, 1},  {"EmailMode", 0, 2}, {"ProxyType", 0, 9}, {"ProxyPort", 0, 65535},
};

std::optional<std::string> numberFor(const char* keyName, const std::string& text, int32_t& value) {
    const std::optional<int32_t> parsed = number(text);
    // Key names match the table case-sensitively. A ranged key with a bad value gets the range
    // message, e.g. "Time=24" gives "Time takes a number from 0 to 23."; other number keys need
    // only a whole number. value is untouched on failure.
    for (const Range& range : Ranges) {
        if (std::string_view(range.key) != keyName)
            continue;
        if (!parsed || *parsed < range.low || *parsed > range.high)
            return std::string(keyName) + " takes a number from " + std::to_string(range.low) + " to " +
                   std::to_string(range.high) + ".";
    }
    if (!parsed)
        return std::string(keyName) + " takes a whole number.";
    value = *parsed;
    return std::nullopt;
}

// One setting onto a record: a text as given, a flag as 1 or 0, a number within the dialog's range.
template <class Record>
std::optional<std::string> assign(const KeySpec<Record>& key, const std::string& value, Record& record) {
    // Any CR or LF refuses the setting before the record is touched.
    if (value.find_first_of("\r\n") != std::string::npos)
        return std::string(key.name) + ": a value holds no line break.";
    if (auto text = std::get_if<std::string Record::*>(&key.field)) {
        record.*(*text) = value;
        return std::nullopt;
    }
    // A flag takes only "1" or "0"; "true" is refused.
    if (auto flag = std::get_if<bool Record::*>(&key.field)) {
        if (value != "1" && value != "0")
            return std::string(key.name) + " takes 1 or 0.";
        record.*(*flag) = value == "1";
        return std::nullopt;
    }
    // Neither a text nor a flag, so the field is taken as an int32 member.
    return numberFor(key.name, value, record.*std::get<int32_t Record::*>(key.field));
}

// A setting onto the properties dialog's form: the two radio pairs move together, the port boxes keep their text.
std::optional<std::string> assignTask(const KeySpec<TGBAKTask>& key, const std::string& value, TaskForm& form) {
    const std::string_view name = key.name;
    // Enabled is refused here, so /task set never changes it.
    if (name == "Enabled")
        return std::string("Enabled is changed by /task enable N and /task disable N.");
    if (name == "FTPport" || name == "SMTPport") {
        if (value.find_first_of("\r\n") != std::string::npos)
            return std::string(key.name) + ": a value holds no line break.";
        (name == "FTPport" ? form.ftpPort : form.smtpPort) = value;
        return std::nullopt;
    }
    TGBAKTask& t = form.task;
    if (auto failed = assign(key, value, t))
        return failed;
    // Runs after the assignment, so File=0 selects Device and File=1 selects File; the Plain/Smart
    // pair works the same way.
    if (name == "File")
        t.File ? form.setFile(true) : form.setDevice(true);
    else if (name == "Device")
        t.Device ? form.setDevice(true) : form.setFile(true);
    else if (name == "Plain")
        t.Plain ? form.setPlain(true) : form.setSmart(true);
    else if (name == "Smart")
        t.Smart ? form.setSmart(true) : form.setPlain(true);
    return std::nullopt;
}

// What the dialog's handlers check on their own once the controls show the values: the smart set for a file target
// without a set, the zipped log only with a zipped backup and a log.
void applyHandlers(TaskForm& form) {
    const TGBAKTask& t = form.task;
    // The task's flags are passed in the order RuleChecks takes them; of the resulting checked
    // controls only optSmart and chkZipLogFile are applied, and any other is ignored.
    RuleChecks checks{t.File,    t.Device, t.Plain,      t.Smart,  t.UnlimitedPlainSet, t.LogFile,
                      t.Summary, t.EMail,  t.EMailError, t.Zipped, t.ZipLogFile};
    RuleEffects effects;
    TaskRules::updateControlStates(checks, effects);
    for (const auto& [control, on] : effects.checked) {
        if (std::string_view(control) == "optSmart")
            form.setSmart(on);
        else if (std::string_view(control) == "chkZipLogFile")
            form.task.ZipLogFile = on;
    }
}

std::string taskSection(const std::string& number) {
    // The number text is not parsed, so "07" and "7" name different sections.
    return "Task" + number;
}

// The file, loaded; a file that cannot be read ends the command.
std::optional<int> load(ProfileStore& store) {
    // Returns an exit code for the caller to return at once, or nullopt when loaded.
    if (Status loaded = store.load(configPath()); !loaded)
        return fail(loaded);
    return std::nullopt;
}

int unknownTask(const std::string& number) {
    return refuse("Backup task #" + number + " does not exist in " + configPath() + ".");
}

std::optional<int> refusedAsRoot() {
    // A non-empty refusal text refuses the command; an empty one lets it go on.
    if (const std::string refused = RootConfigurationRefusal(); !refused.empty())
        return refuse(refused);
    return std::nullopt;
}

ConfigContext writerContext() {
    // The trace flag comes from the service options in the configuration file, the ISC credentials
    // from the environment.
    ConfigContext context;
    context.trace = ReadServiceOptions(configPath()).Trace;
    context.isc = ReadIscEnvironment();
    return context;
}

// A stored value as shown: a secret masked, the credentials of a notification URL masked, any other scrambled
// value in clear, the rest as stored.
template <class Record>
std::string shown(const std::vector<KeySpec<Record>>& keys, const std::string& name, const std::string& stored) {
    const KeySpec<Record>* key = findKey(keys, name);
    // A key missing from the table or stored plain prints as stored. Unscramble's second argument
    // is false only when the file uses the key's raw name. A notification URL's credentials are
    // masked after unscrambling.
    if (!key || key->storage == Storage::Plain)
        return stored;
    if (isSecret(*key))
        return stored.empty() ? std::string() : Mask;
    const bool raw = key->rawName && same(name, key->rawName);
    const std::string clear = Unscramble(stored, !raw);
    return (key->flags & UrlWithCredentials) != 0 ? MaskUrlCredentials(clear) : clear;
}

template <class Record> void printSection(const ProfileSection& section, const std::vector<KeySpec<Record>>& keys) {
    // Every key of the section is printed in the section's order, including keys the table does
    // not know.
    for (const std::string& name : section.keyNames())
        std::printf("%s=%s\n", name.c_str(), shown(keys, name, section.readString(name)).c_str());
}

int listTasks() {
    TaskList tasks;
    if (Status loaded = LoadTasks(configPath(), ReadIscEnvironment(), tasks); !loaded)
        return fail(loaded);
    for (const TaskEntry& entry : tasks) {
        const TGBAKTask& t = entry.task;
        // One tab-separated line per task: number, enabled or disabled, database, target, time and
        // plan.
        std::printf("%s\t%s\t%s\t%s\t%s\t%s\n", entry.number.c_str(), t.Enabled ? "enabled" : "disabled",
                    t.Database.c_str(), TaskTargetText(t).c_str(), TaskTimeText(t.Time, t.Minute).c_str(),
                    TaskPlanText(t).c_str());
    }
    return Done;
}

int showTask(const std::string& number) {
    ProfileStore store;
    if (auto failed = load(store))
        return *failed;
    const ProfileSection* section = store.find(taskSection(number));
    if (!section)
        return unknownTask(number);
    printSection(*section, TaskKeys());
    return Done;
}

// New (no number) or Properties: the dialog's form, the settings over it, the dialog's checks, the manager's writer.
int editTask(const std::optional<std::string>& number, Request& request, std::FILE* input) {
    // Order matters: the root check, load and task lookup come first, and every key is checked
    // before secrets are read, so a refused command reads no input.
    if (auto refused = refusedAsRoot())
        return *refused;
    ProfileStore store;
    if (auto failed = load(store))
        return *failed;
    const ProfileSection* section = number ? store.find(taskSection(*number)) : nullptr;
    if (number && !section)
        return unknownTask(*number);
    for (const Setting& setting : request.settings)
        if (!findKey(TaskKeys(), setting.key))
            return refuse("Unknown task key: " + setting.key + ".");
    if (auto failed = readSecrets(request.settings, TaskKeys(), input))
        return refuse(*failed);

    const std::vector<std::string> aliases = ReadDatabaseAliases(DatabasesConfFiles());
    // A new form gets its defaults from the InterBase ini and the aliases; an existing task's
    // section is read over them.
    TaskForm form = NewTaskForm(ScanInterbaseIni(InterbaseIniPath), aliases);
    if (section)
        ReadTaskSection(section, form);
    // Settings apply in command order, so a later value for the same key wins.
    for (const Setting& setting : request.settings)
        if (auto failed = assignTask(*findKey(TaskKeys(), setting.key), setting.value, form))
            return refuse(*failed);
    // The command line has no confirmation box, so it copies the password.
    form.confirmPassword = form.task.Password;
    applyHandlers(form);

    const IscCredentials isc = ReadIscEnvironment();
    const bool yes = request.yes;
    // Every question a check would ask is answered by /yes alone; without it an asked check
    // refuses and points to /yes.
    const TaskCheckContext checks{isc.user, isc.password, aliases, [yes](const std::string&) { return yes; }};
    if (const std::optional<TaskCheckFailure> failed = ValidateTask(form, checks))
        return refuse(failed->asked ? failed->message + " Give /yes when it is." : failed->message);

    const ConfigContext context = writerContext();
    if (number) {
        if (Status written = WriteTask(configPath(), *number, TaskToSave(form), context); !written)
            return fail(written);
        return Done;
    }
    int32_t assigned = 0;
    // A new task's number is chosen by the writer, printed on stdout and given its counting
    // moment.
    if (Status written = WriteNewTask(configPath(), TaskToSave(form), context, assigned); !written)
        return fail(written);
    countFrom(assigned, true);
    std::printf("%d\n", assigned);
    return Done;
}

// Copy, Delete, Enable and Disable of a task that must exist.
int changeTask(const std::string& verb, const std::string& number) {
    if (auto refused = refusedAsRoot())
        return *refused;
    ProfileStore store;
    if (auto failed = load(store))
        return *failed;
    const ProfileSection* section = store.find(taskSection(number));
    if (!section)
        return unknownTask(number);
    // Read before the change, with true when the key is absent, so enabling an already enabled
    // task records nothing.
    const bool wasEnabled = section->readBool("Enabled", true);
    const ConfigContext context = writerContext();
    TaskList tasks;
    Status status = Status::success();
    if (same(verb, "copy")) {
        int32_t copy = 0;
        // A copy prints its new number and starts counting; delete leaves the run status as it is.
        status = CopyTask(configPath(), number, context, tasks, {}, copy);
        if (status) {
            countFrom(copy, true);
            std::printf("%d\n", copy);
        }
    } else if (same(verb, "delete")) {
        status = DeleteTask(configPath(), number, context, tasks, {});
    } else {
        // Only a successful enable of a task that was disabled, with a number that parses, records
        // a new counting moment.
        status = SetTaskEnabled(configPath(), number, same(verb, "enable"));
        const std::optional<int32_t> value = ParseTaskNumber(number);
        // Only a task enabled now starts counting again: one enabled already keeps the due minutes it missed.
        if (status && same(verb, "enable") && !wasEnabled && value)
            countFrom(*value, false);
    }
    return status ? Done : fail(status);
}

int taskCommand(const std::vector<std::string>& args, std::FILE* input) {
    if (args.size() < 2)
        return refuse(TaskUsage);
    const std::string& verb = args[1];
    Request request = parse(args);
    const size_t words = request.words.size();
    const bool settings = !request.settings.empty();
    // Each verb needs its exact number of words. list, show and the changes take no settings or
    // /yes. new takes settings and /yes but no number. set needs a number and at least one
    // setting. Anything else prints the usage.
    if (same(verb, "list") && words == 0 && !settings && !request.yes)
        return listTasks();
    if (same(verb, "show") && words == 1 && !settings && !request.yes)
        return showTask(request.words[0]);
    if (same(verb, "new") && words == 0)
        return editTask(std::nullopt, request, input);
    if (same(verb, "set") && words == 1 && settings)
        return editTask(request.words[0], request, input);
    for (const char* change : {"copy", "delete", "enable", "disable"})
        if (same(verb, change) && words == 1 && !settings && !request.yes)
            return changeTask(verb, request.words[0]);
    return refuse(TaskUsage);
}

int showOptions() {
    ProfileStore store;
    if (auto failed = load(store))
        return *failed;
    // A file without an Options section prints nothing and still returns Done.
    if (const ProfileSection* section = store.find("Options"))
        printSection(*section, OptionKeys());
    return Done;
}

int setOptions(Request& request, std::FILE* input) {
    if (auto refused = refusedAsRoot())
        return *refused;
    ProfileStore store;
    if (auto failed = load(store))
        return *failed;
    for (const Setting& setting : request.settings) {
        const KeySpec<SchedulerOptions>* key = findKey(OptionKeys(), setting.key);
        // Only keys flagged OptionsDialog can be set; any other key refuses the whole command.
        if (!key || !(key->flags & OptionsDialog))
            return refuse("Unknown option key: " + setting.key + ".");
    }
    if (auto failed = readSecrets(request.settings, OptionKeys(), input))
        return refuse(*failed);
    SchedulerOptions options;
    // Values are read from the file first, the defaults stand when the section is absent, and the
    // settings go over them.
    if (const ProfileSection* section = store.find("Options"))
        for (const auto& key : OptionKeys())
            readKey(*section, key, options);
    for (const Setting& setting : request.settings)
        if (auto failed = assign(*findKey(OptionKeys(), setting.key), setting.value, options))
            return refuse(*failed);
    if (const std::optional<std::string> failed = ValidateOptions(options, IsNetworkFolder))
        return refuse(*failed);
    if (Status written = WriteOptions(configPath(), options, writerContext()); !written)
        return fail(written);
    return Done;
}

int optionsCommand(const std::vector<std::string>& args, std::FILE* input) {
    Request request = parse(args);
    // The verb is args[1]; plain words and /yes are refused for both verbs.
    const bool plain = request.words.empty() && !request.yes;
    if (args.size() >= 2 && same(args[1], "show") && plain && request.settings.empty())
        return showOptions();
    if (args.size() >= 2 && same(args[1], "set") && plain && !request.settings.empty())
        return setOptions(request, input);
    return refuse(OptionsUsage);
}

} // namespace

bool IsAdminCommand(const std::string& arg) {
    return IsVerb(arg, "/task") || IsVerb(arg, "/options");
}

int AdminCommand(const std::vector<std::string>& args, std::FILE* input) {
    // An empty argument list or an unknown first word gives the task usage and code 2.
    if (args.empty() || !IsAdminCommand(args[0]))
        return refuse(TaskUsage);
    if (IsVerb(args[0], "/options"))
        return optionsCommand(args, input);
    return taskCommand(args, input);
}
