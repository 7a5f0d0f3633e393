#pragma once

#include "platform/Status.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One profile (INI) file held in memory, read and written by the classic private-profile rules:
// - section and key names compare without regard to (ASCII) case; sections keep their file order;
// - writing a key replaces its line in place or appends it after the last line of its section;
//   writing into a missing section appends the section at the end of the file;
// - a value read back loses its leading and trailing blanks and one pair of enclosing quotes ('' or ""),
//   and is cut to 2,047 characters; a value is the rest of its line after the first "=";
// - integers are signed decimal text ("0x"/"0X" prefix: hexadecimal), anything else reads as the default;
//   booleans are "1"/"0" and read true for any non-zero integer;
// - a key exists when its line exists, whatever its value.
// Untouched lines keep their bytes and line ends; new lines use the file's line-end style (that of its first
// line; LF for a new file). A UTF-8 byte-order mark at the start of the file is not part of the first line; it is
// written back on save. An operation loads the file once, changes it in memory and saves it once, by writing a
// temporary file in the same folder and renaming it over the old one.
// A store serves one operation on one thread: its sections refer to the text it loaded and remember where
// the last key was found, so they are neither shared between threads nor kept beyond their store.
class ProfileStore;

class ProfileSection {
public:
    static constexpr size_t MaxValueLength = 2047;

    explicit ProfileSection(std::string name = {}) : m_name(std::move(name)) {}
    // The lines read from the file are views into the store's buffer: a copy could outlive it, so a section
    // is not copied. Moving is for the store's own list of sections.
    ProfileSection(const ProfileSection&) = delete;
    ProfileSection& operator=(const ProfileSection&) = delete;
    ProfileSection(ProfileSection&&) noexcept = default;
    ProfileSection& operator=(ProfileSection&&) noexcept = default;

    const std::string& name() const { return m_name; }

    bool hasKey(std::string_view key) const { return find(key) != nullptr; }
    // Key names in their file order, as spelt in the file (a repeated key is listed each time).
    std::vector<std::string> keyNames() const;

    std::optional<std::string> value(std::string_view key) const;
    std::string readString(std::string_view key, std::string_view fallback = {}) const;
    int32_t readInt(std::string_view key, int32_t fallback) const;
    bool readBool(std::string_view key, bool fallback) const;

    // A value holding a line break (CR or LF) cannot be stored on one line and is refused.
    Status writeString(std::string_view key, std::string_view value);
    void writeInt(std::string_view key, int32_t value);
    void writeBool(std::string_view key, bool value) { writeInt(key, value ? 1 : 0); }

private:
    friend class ProfileStore;

    enum class LineEnd : uint8_t { None, Lf, CrLf, FileStyle };

    // A line of the loaded file is a view into the store's buffer; a written line owns its text.
    struct Line {
        const char* view = nullptr;
        uint32_t viewLength = 0;
        std::string own;
        LineEnd end = LineEnd::FileStyle;
        uint32_t keyBegin = 0;
        uint32_t keyLength = 0; // 0: not a key line
        uint32_t equals = 0;
        uint32_t keyHash = 0; // of the key name in lower case, to skip most comparisons

        std::string_view text() const { return view ? std::string_view(view, viewLength) : std::string_view(own); }
    };

    static Line makeLine(std::string_view text, LineEnd end, bool owned);
    const Line* find(std::string_view key) const;
    Line* find(std::string_view key);
    long findIndex(std::string_view key) const;
    void put(std::string_view key, std::string_view value);

    // Notes whether every key name differs (by hash); only then may a search start after the last key found,
    // which makes reading keys in their file order quick.
    void noteUniqueKeys(std::vector<uint32_t>& scratch);

    std::string m_name;
    Line m_header;
    std::vector<Line> m_lines;
    bool m_uniqueKeys = true;
    mutable size_t m_hint = 0;
};

class ProfileStore {
public:
    // Reads the file. A missing file gives an empty profile (and fileExisted() false); a file that exists
    // but cannot be read gives "Unable to read <path>: <reason>" and an empty profile.
    Status load(const std::string& path);
    // Parses profile text, as load does with a file's content.
    void parse(std::string_view text);
    bool fileExisted() const { return m_existed; }

    const std::vector<ProfileSection>& sections() const { return m_sections; }
    std::vector<std::string> sectionNames() const;
    // First section of that name, or nullptr.
    const ProfileSection* find(std::string_view name) const;
    ProfileSection* find(std::string_view name);
    // First section of that name, appended at the end of the file when missing. Appending may move the
    // other sections in memory: do not keep references across this call.
    ProfileSection& section(std::string_view name);
    // Removes every section of that name with all its lines; false when there was none.
    bool eraseSection(std::string_view name);

    // The file's text as it would be saved.
    std::string text() const;
    // Writes the whole text atomically (temporary file in the same folder, fsync, rename). A new file is
    // created readable and writable by its owner only; an existing file keeps its mode. A read-only file or
    // any failure gives "Unable to write to <path>" and leaves the old file as it was.
    Status save(const std::string& path) const;

private:
    void adopt(std::string content);

    bool m_existed = false;
    bool m_bom = false;
    bool m_crlf = false;
    std::shared_ptr<const std::string> m_buffer;
    std::vector<ProfileSection::Line> m_preamble;
    std::vector<ProfileSection> m_sections;
};

// Integer read of a profile value (already trimmed and unquoted): signed decimal, or hexadecimal after "0x"
// when the text has at least three characters. Empty when the text is not such a 32-bit number.
std::optional<int32_t> ParseProfileInt(std::string_view text);

// Whether a value comes back byte for byte from a profile line: no CR, LF or NUL, no leading or trailing
// blank, no enclosing quotes, at most 2,047 characters.
bool SurvivesProfileLine(std::string_view value);

bool EqualsIgnoreCase(std::string_view a, std::string_view b);
