// Profile (INI) store: any text parses, an untouched profile is written back byte for byte, and writes change
// exactly the keys written: every value reads back the same after the text is written out and parsed again.
#include "FuzzCheck.h"

#include "core/ProfileStore.h"

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// What a reader sees of one section: its name and, per key name (case folded), the value a read returns.
struct SectionView {
    std::string name;
    std::map<std::string, std::string> values;

    bool operator==(const SectionView&) const = default;
};
using ProfileView = std::vector<SectionView>;

ProfileView viewOf(const ProfileStore& store) {
    ProfileView view;
    for (const ProfileSection& section : store.sections()) {
        SectionView& s = view.emplace_back();
        s.name = section.name();
        for (const std::string& key : section.keyNames()) {
            const auto value = section.value(key);
            Require(value.has_value(), "every listed key has a value");
            Require(value->size() <= ProfileSection::MaxValueLength, "a value reads back cut to 2,047 characters");
            s.values.emplace(lowerAscii(key), *value);
            std::ignore = section.readInt(key, 0);
        }
    }
    return view;
}

// Index of the section that store.find(name) returns.
size_t firstNamed(const ProfileView& view, std::string_view name) {
    for (size_t i = 0; i < view.size(); ++i)
        if (EqualsIgnoreCase(view[i].name, name))
            return i;
    return view.size();
}

void write(ProfileStore& store, ProfileView& expected, std::string_view sectionName, const std::string& key,
           const std::string& value) {
    if (firstNamed(expected, sectionName) == expected.size())
        expected.push_back({std::string(sectionName), {}});
    Require(static_cast<bool>(store.section(sectionName).writeString(key, value)), "a one-line value is stored");
    expected[firstNamed(expected, sectionName)].values[lowerAscii(key)] = value;
}

ProfileView reparsed(const ProfileStore& store) {
    ProfileStore again;
    again.parse(store.text());
    return viewOf(again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = InputText(data, size);
    ProfileStore store;
    store.parse(input);
    Require(store.text() == input, "an untouched profile is written back byte for byte");
    ProfileView expected = viewOf(store);
    Require(reparsed(store) == expected, "a profile parsed again reads the same");

    // Write back every value that a profile line keeps as it is, into the first section of each name (the one
    // writes reach), then add a key to each such section and a section of its own.
    std::string sample = "1";
    const std::vector<std::string> names = store.sectionNames();
    for (size_t i = 0; i < names.size(); ++i) {
        if (firstNamed(expected, names[i]) != i)
            continue;
        const ProfileSection& section = *store.find(names[i]);
        for (const std::string& key : section.keyNames()) {
            const std::string value = *section.value(key);
            if (!SurvivesProfileLine(value))
                continue;
            write(store, expected, names[i], key, value);
            sample = value;
        }
        write(store, expected, names[i], "QuorvelFuzzAdded", sample);
    }
    write(store, expected, "QuorvelFuzzSection", "Key", sample);
    Require(reparsed(store) == expected, "writes change exactly the keys written");

    if (!names.empty()) {
        store.eraseSection(names.front());
        std::erase_if(expected, [&](const SectionView& s) { return EqualsIgnoreCase(s.name, names.front()); });
        Require(reparsed(store) == expected, "erasing a section leaves the others as they were");
    }
    return 0;
}
