/*
 * Keeps each task's last run, last restore, last successful end and count-from moment as keys of a
 * [TaskN] section in a profile file. Readers load a fresh ProfileStore and take the first readable
 * entry for each task number. Writers go through update, which takes the lock file, loads the
 * file, applies one change and saves the result in place of the file. Free text is flattened to
 * one line before it is written.
 */
#include "RunStatusFile.h"

#include "ProfileStore.h"
#include "ProgramFolder.h"
#include "Task.h"
#include "platform/AtomicFile.h"
#include "platform/FileLock.h"
#include "platform/ReadFile.h"
#include "platform/SystemError.h"
#include "platform/WriteAll.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <sys/stat.h>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// RunResultText and ParseRunResult map between text and enumerator by position, so this order must
// match RunResult, and VerifyTexts must match VerifyResult.
constexpr std::string_view ResultTexts[] = {"OK", "Errors", "Stopped", "Refused"};
constexpr std::string_view VerifyTexts[] = {"OK", "Failed", "Stopped"};

// The moment from which a task's due times count.
constexpr const char* SinceKey = "Since";
constexpr const char* LastSuccessKey = "LastSuccess";

// Task 3's section is "Task3"; the profile store finds it whatever its case.
std::string sectionName(int taskNumber) {
    return "Task" + std::to_string(taskNumber);
}

// Task number of a section "TaskN" written by this file; nothing for any other name.
std::optional<int> sectionTask(std::string_view name) {
    // Needs "Task" plus at least one more character. Unlike store lookups, this prefix compares
    // with case, so record() finds a section "task3" but the readers skip it.
    if (name.size() < 5 || name.substr(0, 4) != "Task")
        return std::nullopt;
    return ParseTaskNumber(name.substr(4));
}

// The whole text must be the number: empty text, trailing characters ("12a") or an out-of-range
// value give nothing, and from_chars takes no leading "+".
template <typename Number> std::optional<Number> parseNumber(std::string_view text) {
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Milliseconds as seconds with three decimals: "12.345".
std::string secondsText(std::chrono::milliseconds duration) {
    // Negative durations are written as zero; 12345 ms gives "12.345" and 5 ms gives "0.005".
    long long ms = duration.count() < 0 ? 0 : duration.count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", ms / 1000, ms % 1000);
    return text;
}

// Takes "12" or "12.345". A fraction needs exactly three digits, so "12.5" reads as nothing, as
// does a negative whole part.
std::optional<std::chrono::milliseconds> parseSeconds(std::string_view text) {
    size_t dot = text.find('.');
    auto whole = parseNumber<long long>(text.substr(0, dot));
    if (!whole || *whole < 0)
        return std::nullopt;
    long long ms = *whole * 1000;
    if (dot != std::string_view::npos) {
        std::string_view fraction = text.substr(dot + 1);
        if (fraction.size() != 3 || !parseNumber<int>(fraction))
            return std::nullopt;
        ms += *parseNumber<int>(fraction);
    }
    return std::chrono::milliseconds(ms);
}

// A profile value keeps one line and no enclosing blanks.
std::string oneLine(std::string_view text) {
    // CR, LF and NUL become blanks, and blanks and tabs are trimmed, so writeString does not
    // refuse the value for a line break; the 2,047 cut matches what a profile read gives back.
    std::string line;
    for (char c : text)
        line += (c == '\r' || c == '\n' || c == '\0') ? ' ' : c;
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    line = line.substr(first, line.find_last_not_of(" \t") - first + 1);
    if (line.size() > ProfileSection::MaxValueLength)
        line.resize(ProfileSection::MaxValueLength);
    return line;
}

// Started, Ended and Result must all parse, or the section holds no record. The rest have
// defaults: a missing Size is empty, an unreadable Duration is zero, and Verify counts only when
// it matches a VerifyTexts entry, the only case in which VerifyDuration is read.
std::optional<RunStatusRecord> readRecord(const ProfileSection& section) {
    RunStatusRecord record;
    auto started = ParseIsoTime(section.readString("Started"));
    auto ended = ParseIsoTime(section.readString("Ended"));
    auto result = ParseRunResult(section.readString("Result"));
    if (!started || !ended || !result)
        return std::nullopt;
    record.started = *started;
    record.ended = *ended;
    record.result = *result;
    record.firstError = section.readString("FirstError");
    record.target = section.readString("Target");
    record.targetSize = parseNumber<uint64_t>(section.readString("Size"));
    record.duration = parseSeconds(section.readString("Duration")).value_or(std::chrono::milliseconds(0));
    const std::string verify = section.readString("Verify");
    for (size_t i = 0; i < std::size(VerifyTexts); ++i) {
        if (verify == VerifyTexts[i]) {
            record.verified = static_cast<VerifyResult>(i);
            record.verifyDuration =
                parseSeconds(section.readString("VerifyDuration")).value_or(std::chrono::milliseconds(0));
        }
    }
    return record;
}

// Size, Verify and VerifyDuration are written only when set, so the section must be fresh or an
// earlier record's keys would read back; record() erases it first.
void writeRecord(ProfileSection& section, const RunStatusRecord& record) {
    // None of these values holds a CR or LF, which writeString refuses, so its status is dropped.
    std::ignore = section.writeString("Started", FormatIsoLocal(record.started));
    std::ignore = section.writeString("Ended", FormatIsoLocal(record.ended));
    std::ignore = section.writeString("Result", RunResultText(record.result));
    std::ignore = section.writeString("FirstError", oneLine(record.firstError));
    std::ignore = section.writeString("Target", oneLine(record.target));
    if (record.targetSize)
        std::ignore = section.writeString("Size", std::to_string(*record.targetSize));
    std::ignore = section.writeString("Duration", secondsText(record.duration));
    if (record.verified) {
        std::ignore = section.writeString("Verify", VerifyResultText(*record.verified));
        std::ignore = section.writeString("VerifyDuration", secondsText(record.verifyDuration));
    }
}

// Keys of the last restore, carried over when record() rebuilds a task's section.
constexpr std::string_view RestoreKeys[] = {"LastRestore", "RestoreResult", "RestoreTarget"};

// Loads the file into store: a missing file is an empty one.
Status load(const std::string& path, ProfileStore& store) {
    // Empties the store first, so after any failure the caller holds an empty profile.
    store.parse("");
    std::string content;
    const int error = ReadOwnFile(path, content, RunStatusFile::MaxSize);
    // A missing file, or a path whose folder part is not a folder, reads as an empty file without
    // error.
    if (error == ENOENT || error == ENOTDIR)
        return Status::success();
    if (error != 0)
        return Status::failure("Unable to read " + path + ": " + OwnFileErrorText(error, RunStatusFile::MaxSize));
    store.parse(content);
    return Status::success();
}

// A regular file is replaced keeping its mode and owner; anything else in its place (a FIFO, a symbolic link) is
// replaced itself, never followed, by a new file of the owner only.
Status save(const std::string& path, const ProfileStore& store) {
    struct stat st {};
    // lstat does not follow a link. A missing path or a regular file goes to ProfileStore::save; a
    // link, FIFO or device is written through PendingFile with owner-only read and write.
    if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode))
        return store.save(path);
    PendingFile file(path, S_IRUSR | S_IWUSR);
    int error = file.error();
    if (error == 0)
        error = WriteAll(file.fd(), store.text()) ? file.commit() : errno;
    if (error != 0)
        return Status::failure("Unable to write to " + path + ": " + SystemErrorText(error));
    return Status::success();
}

} // namespace

// result must be one of the four enumerators, since its value indexes ResultTexts directly.
std::string_view RunResultText(RunResult result) {
    return ResultTexts[static_cast<size_t>(result)];
}

std::string_view VerifyResultText(VerifyResult result) {
    return VerifyTexts[static_cast<size_t>(result)];
}

std::optional<RunResult> ParseRunResult(std::string_view text) {
    for (size_t i = 0; i < std::size(ResultTexts); ++i)
        if (text == ResultTexts[i])
            return static_cast<RunResult>(i);
    return std::nullopt;
}

std::string FormatIsoLocal(TimePoint t) {
    std::tm local = toLocal(t);
    char text[64];
    // tm_gmtoff counts seconds east of UTC: 3600 gives 60 minutes and "+01:00", and -16200 gives
    // -270 and "-04:30".
    int offset = static_cast<int>(local.tm_gmtoff / 60);
    char sign = offset < 0 ? '-' : '+';
    offset = offset < 0 ? -offset : offset;
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, sign, offset / 60 % 100, offset % 60);
    return text;
}

std::optional<TimePoint> ParseIsoTime(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS followed by Z or +HH:MM / -HH:MM
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    auto field = [&](size_t at, size_t length) { return parseNumber<int>(text.substr(at, length)); };
    auto year = field(0, 4), month = field(5, 2), day = field(8, 2);
    auto hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
    // Day 31 passes for every month here, and ymd.ok() below checks it against the month; a second
    // of 60 is let through.
    if (!year || !month || !day || !hour || !minute || !second || *month < 1 || *month > 12 || *day < 1 || *day > 31 ||
        *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    long offset = 0;
    std::string_view zone = text.substr(19);
    if (zone == "Z") {
        offset = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        auto hours = parseNumber<int>(zone.substr(1, 2)), minutes = parseNumber<int>(zone.substr(4, 2));
        if (!hours || !minutes || *hours > 23 || *minutes > 59)
            return std::nullopt;
        // Offset in seconds east of UTC: "-04:30" gives -16200. Subtracting it below turns local
        // time into UTC, so 22:00 at "+01:00" becomes 21:00 UTC.
        offset = (*hours * 3600L + *minutes * 60L) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    using namespace std::chrono;
    year_month_day ymd(std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                       std::chrono::day(static_cast<unsigned>(*day)));
    // Rejects days the month lacks, such as 31 April, or 29 February in a common year.
    if (!ymd.ok())
        return std::nullopt;
    sys_days date = ymd;
    auto utc = date + hours(*hour) + minutes(*minute) + seconds(*second) - seconds(offset);
    return time_point_cast<system_clock::duration>(utc);
}

// Loads, changes and saves the file under its lock. A file that can't be read is rebuilt.
template <typename Change> Status RunStatusFile::update(Change change) const {
    // The exclusive lock every writer of the status file holds while it reads, changes and replaces the file.
    const FileLock lock(m_path + ".lock", m_lockWait);
    // The full m_lockWait has passed: 30000 ms shows as "30.000 s".
    if (lock.error() == ETIMEDOUT)
        return Status::failure("Unable to lock " + m_path + ".lock: still held by another program after " +
                               secondsText(m_lockWait) + " s");
    // Any other lock failure reports its system error text.
    if (!lock.locked())
        return Status::failure("Unable to lock " + m_path + ".lock: " + SystemErrorText(lock.error()));
    ProfileStore store;
    // A read failure is ignored: the store is then empty, and the save below rebuilds the file
    // from this one change, which drops the other tasks' sections.
    std::ignore = load(m_path, store);
    change(store);
    // The save happens while lock is still in scope, inside the locked read, change and write.
    return save(m_path, store);
}

Status RunStatusFile::record(int taskNumber, const RunStatusRecord& status) const {
    return update([&](ProfileStore& store) {
        // A fresh section: no key of the previous record survives but those of the last restore, the moment
        // the task's due times count from and the end of the last run that ended OK.
        std::vector<std::pair<std::string_view, std::string>> kept;
        // An OK run sets LastSuccess to its own end; any other result carries the old LastSuccess
        // over below.
        if (status.result == RunResult::OK)
            kept.emplace_back(LastSuccessKey, FormatIsoLocal(status.ended));
        // Values are copied into kept before the section is erased, since old points into it; the
        // keys point at constants.
        if (const ProfileSection* old = store.find(sectionName(taskNumber))) {
            if (std::optional<std::string> success = old->value(LastSuccessKey);
                success && status.result != RunResult::OK)
                kept.emplace_back(LastSuccessKey, *success);
            for (std::string_view key : RestoreKeys)
                if (std::optional<std::string> value = old->value(key))
                    kept.emplace_back(key, *value);
            if (std::optional<std::string> since = old->value(SinceKey))
                kept.emplace_back(SinceKey, *since);
        }
        // Erases every section with the task's name, duplicates too, then appends a fresh one at
        // the end of the file.
        store.eraseSection(sectionName(taskNumber));
        ProfileSection& section = store.section(sectionName(taskNumber));
        writeRecord(section, status);
        // The carried keys follow the record's keys: LastSuccess first, then the restore keys,
        // then Since.
        for (const auto& [key, value] : kept)
            std::ignore = section.writeString(key, value);
    });
}

Status RunStatusFile::recordRestore(int taskNumber, const RestoreStatusRecord& restore) const {
    return update([&](ProfileStore& store) {
        // Creates the section when missing and overwrites only the three restore keys. A section
        // that holds just these has no record, so readAll skips it.
        ProfileSection& section = store.section(sectionName(taskNumber));
        std::ignore = section.writeString("LastRestore", FormatIsoLocal(restore.when));
        std::ignore = section.writeString("RestoreResult", oneLine(restore.result));
        std::ignore = section.writeString("RestoreTarget", oneLine(restore.target));
    });
}

std::map<int, RestoreStatusRecord> RunStatusFile::readRestores() const {
    std::map<int, RestoreStatusRecord> restores;
    ProfileStore store;
    if (!load(m_path, store))
        return restores;
    for (const ProfileSection& section : store.sections()) {
        std::optional<int> number = sectionTask(section.name());
        std::optional<TimePoint> when = ParseIsoTime(section.readString("LastRestore"));
        // The first section of a number with a readable LastRestore wins; later duplicates are
        // ignored once one is taken.
        if (!number || !when || restores.count(*number))
            continue;
        restores.emplace(*number, RestoreStatusRecord{*when, section.readString("RestoreResult"),
                                                      section.readString("RestoreTarget")});
    }
    return restores;
}

Status RunStatusFile::countFrom(int taskNumber, TimePoint since, bool forgetRun) const {
    return update([&](ProfileStore& store) {
        // forgetRun drops the whole section, including the run, the restore and LastSuccess;
        // otherwise only Since is replaced.
        if (forgetRun)
            store.eraseSection(sectionName(taskNumber));
        std::ignore = store.section(sectionName(taskNumber)).writeString(SinceKey, FormatIsoLocal(since));
    });
}

Status RunStatusFile::countFromWhereUnknown(const std::vector<int>& taskNumbers, TimePoint since,
                                            std::vector<int>& counted) const {
    // Cleared first, so counted is empty when the lock cannot be taken.
    counted.clear();
    return update([&](ProfileStore& store) {
        for (int number : taskNumbers) {
            const ProfileSection* known = store.find(sectionName(number));
            // A task counts as known when it has a readable record or a readable Since; a section
            // with only restore keys does not count.
            if (known && (readRecord(*known) || ParseIsoTime(known->readString(SinceKey))))
                continue;
            // known is not used after this call, which may append a section and move the others.
            std::ignore = store.section(sectionName(number)).writeString(SinceKey, FormatIsoLocal(since));
            counted.push_back(number);
        }
    });
}

std::map<int, TimePoint> RunStatusFile::readSince() const {
    return readMoments(SinceKey);
}

std::map<int, TimePoint> RunStatusFile::readLastSuccess() const {
    return readMoments(LastSuccessKey);
}

std::map<int, TimePoint> RunStatusFile::readMoments(std::string_view key) const {
    std::map<int, TimePoint> moments;
    ProfileStore store;
    if (!load(m_path, store))
        return moments;
    for (const ProfileSection& section : store.sections()) {
        std::optional<int> number = sectionTask(section.name());
        // A number is skipped only once a moment has been taken for it, so a later duplicate
        // section can supply a moment the first one lacks.
        if (!number || moments.count(*number))
            continue;
        if (std::optional<TimePoint> moment = ParseIsoTime(section.readString(key)))
            moments.emplace(*number, *moment);
    }
    return moments;
}

Status RunStatusFile::forget(int taskNumber) const {
    // Removes every section of that name; even when none exists, the loaded content is still
    // saved.
    return update([&](ProfileStore& store) { store.eraseSection(sectionName(taskNumber)); });
}

std::map<int, RunStatusRecord> RunStatusFile::readAll() const {
    std::map<int, RunStatusRecord> records;
    // The status is dropped, so an unreadable file gives an empty map.
    std::ignore = readAll(records);
    return records;
}

Status RunStatusFile::readAll(std::map<int, RunStatusRecord>& records) const {
    records.clear();
    ProfileStore store;
    if (Status loaded = load(m_path, store); !loaded)
        return loaded;
    for (const ProfileSection& section : store.sections()) {
        std::optional<int> number = sectionTask(section.name());
        // As in readMoments, a later duplicate section counts only while no readable record has
        // been taken for that number.
        if (!number || records.count(*number))
            continue;
        if (std::optional<RunStatusRecord> record = readRecord(section))
            records.emplace(*number, std::move(*record));
    }
    return Status::success();
}

std::optional<RunStatusRecord> RunStatusFile::read(int taskNumber) const {
    // Parses every section of the file to answer for one task.
    std::map<int, RunStatusRecord> records = readAll();
    auto found = records.find(taskNumber);
    if (found == records.end())
        return std::nullopt;
    return found->second;
}

std::string runStatusPath() {
    return programFile("QUORVEL.STATUS");
}
