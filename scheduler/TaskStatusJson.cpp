/*
 * Writes one task's status and its last restore as a single JSON object by string concatenation,
 * in a fixed key order. Optional times become quoted FormatIsoLocal text or the bare literal null.
 * Every text value passes through JsonString, which copies multi-byte UTF-8 sequences unchanged
 * and escapes quote, backslash, control bytes and bytes that do not start a sequence.
 * DecimalSeconds writes a duration as seconds with three decimals.
 */
#include "TaskStatusJson.h"

#include "platform/Utf8.h"

#include <cstdio>

namespace {

std::string jsonTime(const std::optional<TimePoint>& t) {
    // A missing time is the unquoted literal null, not an empty string.
    return t ? JsonString(FormatIsoLocal(*t)) : "null";
}

// true or false for a test restore that ended by itself; null when there was none or a stop ended it ("verify"
// says which).
std::string verifiedJson(const std::optional<VerifyResult>& verified) {
    // A stopped test restore gives null here, while "verify" still carries its result text.
    if (!verified || *verified == VerifyResult::Stopped)
        return "null";
    return *verified == VerifyResult::OK ? "true" : "false";
}

} // namespace

std::string DecimalSeconds(std::chrono::milliseconds d) {
    char text[32];
    // Whole seconds, then the milliseconds padded to three digits: 83 250 ms gives "83.250".
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(d.count() / 1000),
                  static_cast<long long>(d.count() % 1000));
    return text;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A length above 1 marks a multi-byte sequence that is copied whole; a length of 0 falls
        // through to the escape below.
        const size_t length = Utf8SequenceLength(text, i);
        if (length > 1) {
            out.append(text, i, length);
            i += length;
            continue;
        }
        ++i;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || length == 0) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string TaskStatusJson(const TaskStatus& task, const RestoreStatusRecord* restore) {
    // Keys are emitted in a fixed order; booleans are bare true or false.
    std::string out = "{\"number\":" + JsonString(task.number) + ",\"enabled\":" + (task.enabled ? "true" : "false") +
                      ",\"nextRun\":" + jsonTime(task.nextRun) + ",\"missed\":" + (task.missed ? "true" : "false") +
                      ",\"missedDue\":" + jsonTime(task.missedDue) + ",\"lastRun\":";
    if (!task.lastRun) {
        out += "null";
    } else {
        const RunStatusRecord& run = *task.lastRun;
        out += "{\"started\":" + jsonTime(run.started) + ",\"ended\":" + jsonTime(run.ended) +
               ",\"result\":" + JsonString(std::string(RunResultText(run.result))) +
               ",\"firstError\":" + JsonString(run.firstError) + ",\"target\":" + JsonString(run.target) +
               ",\"size\":" + (run.targetSize ? std::to_string(*run.targetSize) : "null") +
               ",\"durationSeconds\":" + DecimalSeconds(run.duration) + ",\"verified\":" + verifiedJson(run.verified) +
               ",\"verify\":" +
               (run.verified ? JsonString(std::string(VerifyResultText(*run.verified))) : std::string("null")) + "}";
    }
    // A null restore pointer gives "lastRestore":null; otherwise the object carries the restore's
    // end time, result and target.
    out += ",\"lastRestore\":" + (restore ? "{\"ended\":" + JsonString(FormatIsoLocal(restore->when)) +
                                                ",\"result\":" + JsonString(restore->result) +
                                                ",\"target\":" + JsonString(restore->target) + "}"
                                          : std::string("null"));
    return out + "}";
}
