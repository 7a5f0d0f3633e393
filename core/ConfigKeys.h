#pragma once

#include "ProfileStore.h"
#include "SchedulerOptions.h"
#include "Scrambler.h"
#include "Task.h"

#include <variant>
#include <vector>

// How a text key is stored in the file.
enum class Storage : uint8_t {
    Plain,          // as it is
    Scrambled64,    // scrambled, Base64 form
    CredentialPair, // scrambled, raw form under rawName and Base64 form under name
};

enum KeyFlag : unsigned {
    ServiceReads = 1u << 0,       // [Options] key the service reads
    CreatedWithFile = 1u << 1,    // written with its default when the manager creates the file
    OptionsDialog = 1u << 2,      // written by the options dialog
    FileTargetOnly = 1u << 3,     // task key not written at all for a device target
    MailOnly = 1u << 4,           // Base64 key of a pair, not written when no e-mail option is set
    WrittenWhenOn = 1u << 5,      // boolean written only when on, so files of tasks that don't use it stay as they were
    WrittenWhenSet = 1u << 6,     // text (number) written only when not empty (not its default) or already in the
                                  // section, for the same reason
    Secret = 1u << 7,             // a password or key: never shown, never taken from a command line
    UrlWithCredentials = 1u << 8, // a URL that may carry a user and password: shown with the password masked
};

// One key of the file bound to the record field it fills. The table order is the order of writing.
template <class Record> struct KeySpec {
    const char* name;
    std::variant<std::string Record::*, bool Record::*, int32_t Record::*> field;
    int32_t fallback = 0; // default of an integer or boolean (strings default to empty)
    Storage storage = Storage::Plain;
    const char* rawName = nullptr;
    unsigned flags = 0;
};

// Keys of a [TaskN] section in the order the task writer stores them; Enabled ends the classic keys, the
// keys of later features follow it.
const std::vector<KeySpec<TGBAKTask>>& TaskKeys();
// Keys of [Options] held in SchedulerOptions, in the order of the file's creation.
const std::vector<KeySpec<SchedulerOptions>>& OptionKeys();
// Window keys of [Options] with fixed defaults (Top and Left are read apart, their default depends on the
// screen), in the order of the file's creation.
const std::vector<KeySpec<Appearance>>& FixedAppearanceKeys();

template <class Record> std::string readText(const ProfileSection& section, const KeySpec<Record>& key) {
    switch (key.storage) {
    case Storage::Plain:
        return section.readString(key.name);
    case Storage::Scrambled64:
        return Unscramble(section.readString(key.name), true);
    case Storage::CredentialPair:
        // The Base64 key wins whenever it exists, even empty; the raw key is the older form.
        if (auto encoded = section.value(key.name))
            return Unscramble(*encoded, true);
        return Unscramble(section.readString(key.rawName), false);
    }
    return {};
}

template <class Record> void readKey(const ProfileSection& section, const KeySpec<Record>& key, Record& record) {
    if (auto text = std::get_if<std::string Record::*>(&key.field))
        record.*(*text) = readText(section, key);
    else if (auto flag = std::get_if<bool Record::*>(&key.field))
        record.*(*flag) = section.readBool(key.name, key.fallback != 0);
    else
        record.*std::get<int32_t Record::*>(key.field) = section.readInt(key.name, key.fallback);
}

// Writes one key from the record; withBase64 false leaves out the Base64 key of a credential pair.
template <class Record>
Status writeKey(ProfileSection& section, const KeySpec<Record>& key, const Record& record, bool withBase64 = true) {
    if (auto flag = std::get_if<bool Record::*>(&key.field)) {
        if ((key.flags & WrittenWhenOn) && !(record.*(*flag)))
            return Status::success();
        section.writeBool(key.name, record.*(*flag));
        return Status::success();
    }
    if (auto number = std::get_if<int32_t Record::*>(&key.field)) {
        if ((key.flags & WrittenWhenSet) && record.*(*number) == key.fallback && !section.value(key.name))
            return Status::success();
        section.writeInt(key.name, record.*(*number));
        return Status::success();
    }
    const std::string& value = record.*std::get<std::string Record::*>(key.field);
    if ((key.flags & WrittenWhenSet) && value.empty() && !section.value(key.name))
        return Status::success();
    switch (key.storage) {
    case Storage::Plain:
        return section.writeString(key.name, value);
    case Storage::Scrambled64:
        return section.writeString(key.name, Scramble(value, true));
    case Storage::CredentialPair: {
        // The raw form is stored only when its bytes come back from a line unchanged; readers take the
        // Base64 key anyway.
        const std::string raw = Scramble(value, false);
        Status status = section.writeString(key.rawName, SurvivesProfileLine(raw) ? raw : std::string());
        if (status && withBase64)
            status = section.writeString(key.name, Scramble(value, true));
        return status;
    }
    }
    return Status::success();
}
