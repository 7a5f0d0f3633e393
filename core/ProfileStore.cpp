/*
 * Reads INI-style text into a preamble and sections of lines, and writes it back with every
 * untouched line unchanged byte for byte, including the byte-order mark and each line's own end.
 * adopt keeps the whole file in one shared buffer, and parsed lines point into it. Lines made by
 * put or section own their text instead. Each line records where its key sits, the key's hash and
 * its line end, so a lookup compares hashes before names and text() can rebuild the file. Keys and
 * section names match without regard to ASCII case.
 */
#include "ProfileStore.h"

#include "platform/AtomicFile.h"
#include "platform/ReadFile.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <sys/stat.h>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool enclosedInQuotes(std::string_view s) {
    // A lone quote is not enclosed, and the two ends must be the same kind of quote, so "'a\"" is
    // not enclosed.
    return s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front();
}

// Value as read back from the text after "=".
std::string_view readBack(std::string_view raw) {
    std::string_view v = trim(raw);
    if (enclosedInQuotes(v))
        v = v.substr(1, v.size() - 2);
    // Quotes come off before the length cut, so a quoted value may hold MaxValueLength characters
    // between its quotes.
    return v.substr(0, ProfileSection::MaxValueLength);
}

// Section name of a header line ("[name]" after optional blanks), or nothing.
std::optional<std::string_view> headerName(std::string_view line) {
    line = trim(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    line.remove_prefix(1);
    // Without a ']' the name runs to the end of the line, because substr with npos takes the rest;
    // any text after ']' is ignored.
    const auto close = line.find(']');
    return trim(line.substr(0, close));
}

// FNV-1a of the lower-case name.
uint32_t keyHash(std::string_view name) {
    // Each byte is lowered first, so names that differ only in ASCII case hash alike, as
    // EqualsIgnoreCase needs; the unsigned multiply wraps modulo 2^32.
    uint32_t hash = 2166136261u;
    for (const char c : name)
        hash = (hash ^ static_cast<uint8_t>(lower(c))) * 16777619u;
    return hash;
}

} // namespace

// Only ASCII letters fold; every other byte, including UTF-8 sequences, must match exactly.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

std::optional<int32_t> ParseProfileInt(std::string_view text) {
    // Hex needs at least one digit after "0x", and a sign is taken only for decimal. So "-0x10"
    // fails at the 'x', and "0x" alone fails the same way.
    const bool hex = text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    size_t i = hex ? 2 : 0;
    const bool negative = !hex && i < text.size() && text[i] == '-';
    if (!hex && i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    // Empty text or a lone sign has no digits and is refused.
    if (i == text.size())
        return std::nullopt;
    const unsigned base = hex ? 16 : 10;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = lower(text[i]);
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else
            return std::nullopt;
        value = value * base + digit;
        // The check runs after every digit, so the 64-bit value never grows past about 2^36 and
        // cannot overflow.
        if (value > UINT32_MAX)
            return std::nullopt;
    }
    if (hex) // 32-bit pattern, as "0xFFFFFFFF" gives -1
        return static_cast<int32_t>(static_cast<uint32_t>(value));
    // Decimal stays in range: "-2147483648" gives INT32_MIN and "2147483648" is refused. Hex wraps
    // instead, so "0x80000000" also gives INT32_MIN.
    if (negative ? value > uint64_t{INT32_MAX} + 1 : value > uint64_t{INT32_MAX})
        return std::nullopt;
    return static_cast<int32_t>(negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value));
}

// A value passes only when readBack would return its written line unchanged: readBack trims outer
// blanks, strips matching quotes and cuts at MaxValueLength. CR, LF and NUL are refused outright.
bool SurvivesProfileLine(std::string_view value) {
    if (value.size() > ProfileSection::MaxValueLength)
        return false;
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return false;
    if (!value.empty() && (isBlank(value.front()) || isBlank(value.back())))
        return false;
    return !enclosedInQuotes(value);
}

// Parsed lines borrow from the store's buffer through view and viewLength, while owned lines copy
// the text, which put and section need because they pass a local string. A key is recorded only
// for text with an '=' and a non-empty key that does not start with '['. Lines without one keep
// keyLength 0 and never match a lookup.
ProfileSection::Line ProfileSection::makeLine(std::string_view text, LineEnd end, bool owned) {
    Line line;
    line.end = end;
    if (owned) {
        line.own = std::string(text);
    } else {
        line.view = text.data();
        line.viewLength = static_cast<uint32_t>(text.size());
    }
    const auto eq = text.find('=');
    if (eq == std::string_view::npos)
        return line;
    const std::string_view key = trim(text.substr(0, eq));
    if (key.empty() || key.front() == '[')
        return line;
    // Offsets into the text are kept rather than pointers, so they stay right when an owned string
    // moves, even a short string whose bytes move with it.
    line.keyBegin = static_cast<uint32_t>(key.data() - text.data());
    line.keyLength = static_cast<uint32_t>(key.size());
    line.equals = static_cast<uint32_t>(eq);
    line.keyHash = keyHash(key);
    return line;
}

long ProfileSection::findIndex(std::string_view key) const {
    const uint32_t hash = keyHash(key);
    const auto matches = [&](const Line& line) {
        return line.keyHash == hash && line.keyLength == key.size() &&
               EqualsIgnoreCase(line.text().substr(line.keyBegin, line.keyLength), key);
    };
    const size_t n = m_lines.size();
    if (m_uniqueKeys) {
        const size_t start = m_hint < n ? m_hint : 0;
        for (size_t step = 0; step < n; ++step) {
            const size_t i = start + step < n ? start + step : start + step - n;
            if (matches(m_lines[i])) {
                m_hint = i + 1;
                return static_cast<long>(i);
            }
        }
        return -1;
    }
    // The first line of that name wins, as with repeated keys in hand-edited files.
    for (size_t i = 0; i < n; ++i)
        if (matches(m_lines[i]))
            return static_cast<long>(i);
    return -1;
}

// Records whether every key line's hash differs from the others. Equal hashes, from a repeated key
// or from two names that collide, switch findIndex to its top-down scan, which returns the first
// line of the name. scratch is passed in so one buffer serves every section of a parse.
void ProfileSection::noteUniqueKeys(std::vector<uint32_t>& scratch) {
    scratch.clear();
    for (const Line& line : m_lines)
        if (line.keyLength > 0)
            scratch.push_back(line.keyHash);
    std::sort(scratch.begin(), scratch.end());
    m_uniqueKeys = std::adjacent_find(scratch.begin(), scratch.end()) == scratch.end();
}

const ProfileSection::Line* ProfileSection::find(std::string_view key) const {
    const long i = findIndex(key);
    return i < 0 ? nullptr : &m_lines[static_cast<size_t>(i)];
}

ProfileSection::Line* ProfileSection::find(std::string_view key) {
    const long i = findIndex(key);
    return i < 0 ? nullptr : &m_lines[static_cast<size_t>(i)];
}

// The names come in file order and in their stored spelling, with duplicates included.
std::vector<std::string> ProfileSection::keyNames() const {
    std::vector<std::string> names;
    for (const Line& line : m_lines)
        if (line.keyLength > 0)
            names.emplace_back(line.text().substr(line.keyBegin, line.keyLength));
    return names;
}

std::optional<std::string> ProfileSection::value(std::string_view key) const {
    const Line* line = find(key);
    if (!line)
        return std::nullopt;
    // The value starts after the first '=', so "A=b=c" reads "b=c".
    return std::string(readBack(line->text().substr(line->equals + 1)));
}

std::string ProfileSection::readString(std::string_view key, std::string_view fallback) const {
    auto v = value(key);
    return v ? std::move(*v) : std::string(fallback);
}

int32_t ProfileSection::readInt(std::string_view key, int32_t fallback) const {
    const Line* line = find(key);
    if (!line)
        return fallback;
    // A value that does not parse gives the fallback, just as a missing key does; "abc" and an
    // empty value both read as the fallback.
    return ParseProfileInt(readBack(line->text().substr(line->equals + 1))).value_or(fallback);
}

bool ProfileSection::readBool(std::string_view key, bool fallback) const {
    // Any non-zero number reads as true; a missing or non-numeric value gives the default.
    return readInt(key, fallback ? 1 : 0) != 0;
}

Status ProfileSection::writeString(std::string_view key, std::string_view value) {
    // Only CR and LF are refused here, since either would split the stored line into two; the
    // round-trip test is SurvivesProfileLine.
    if (value.find_first_of("\r\n") != std::string_view::npos)
        return Status::failure("The value of " + std::string(key) + " in [" + m_name +
                               "] holds a line break and cannot be stored.");
    put(key, value);
    return Status::success();
}

void ProfileSection::writeInt(std::string_view key, int32_t value) {
    put(key, std::to_string(value));
}

void ProfileSection::put(std::string_view key, std::string_view value) {
    std::string text;
    text.reserve(key.size() + 1 + value.size());
    text.append(key).append("=").append(value);
    // A replaced line keeps its place and its line end, but the key takes the spelling given, so
    // "enabled=0" becomes "Enabled=1".
    if (Line* line = find(key)) {
        *line = makeLine(text, line->end, true);
        return;
    }
    Line added = makeLine(text, LineEnd::FileStyle, true);
    // A new key whose hash matches any existing key switches lookups to the top-down scan, as
    // noteUniqueKeys would on a reparse.
    for (const Line& line : m_lines)
        if (line.keyLength > 0 && line.keyHash == added.keyHash)
            m_uniqueKeys = false; // another name of the same hash
    // After the section's last line that is not blank, so blank separator lines stay at its end.
    size_t at = m_lines.size();
    // For example, with the lines "A=1", "" and "", the new key goes to index 1, ahead of the two
    // blank lines.
    while (at > 0 && trim(m_lines[at - 1].text()).empty())
        --at;
    m_lines.insert(m_lines.begin() + static_cast<long>(at), std::move(added));
}

void ProfileStore::parse(std::string_view text) {
    // The text is copied, so the store owns the buffer its lines point into.
    adopt(std::string(text));
}

void ProfileStore::adopt(std::string content) {
    m_preamble.clear();
    m_sections.clear();
    // The old lines point into the old buffer, so the preamble and sections are cleared before the
    // buffer is replaced.
    m_buffer = std::make_shared<const std::string>(std::move(content));
    std::string_view text(*m_buffer);
    // Editors on Windows often start a UTF-8 file with a byte-order mark; read as part of the first line it
    // would hide the first section's header.
    m_bom = text.starts_with(ByteOrderMark);
    if (m_bom)
        text.remove_prefix(ByteOrderMark.size());
    std::vector<uint32_t> scratch;
    const auto firstLf = text.find('\n');
    // The file's style comes from its first line alone: CRLF only when that line ends in "\r\n".
    // Lines added later are written in this style.
    m_crlf = firstLf != std::string_view::npos && firstLf > 0 && text[firstLf - 1] == '\r';
    size_t pos = 0;
    while (pos < text.size()) {
        const auto lf = text.find('\n', pos);
        std::string_view line = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
        auto end = ProfileSection::LineEnd::None;
        // Each line keeps its own end, and None marks a last line with no newline, so text()
        // reproduces the file exactly.
        if (lf != std::string_view::npos) {
            end = ProfileSection::LineEnd::Lf;
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
                end = ProfileSection::LineEnd::CrLf;
            }
            pos = lf + 1;
        } else {
            pos = text.size();
        }
        if (const auto name = headerName(line)) {
            // A header closes the section before it, so that section's hashes are checked now,
            // once its lines are complete.
            if (!m_sections.empty())
                m_sections.back().noteUniqueKeys(scratch);
            m_sections.emplace_back(std::string(*name));
            m_sections.back().m_header = ProfileSection::makeLine(line, end, false);
        } else if (m_sections.empty()) {
            // Lines before the first header form the preamble, which text() writes first.
            m_preamble.push_back(ProfileSection::makeLine(line, end, false));
        } else {
            m_sections.back().m_lines.push_back(ProfileSection::makeLine(line, end, false));
        }
    }
    // The last section is closed by the end of the text, not by a header, so it is checked here.
    if (!m_sections.empty())
        m_sections.back().noteUniqueKeys(scratch);
}

Status ProfileStore::load(const std::string& path) {
    // The store is emptied first, so a failed read leaves no old content. A missing file or folder
    // counts as an empty file and succeeds, with m_existed false.
    m_existed = false;
    parse({});
    std::string content;
    if (const int error = ReadWholeFile(path, content); error != 0) {
        if (error == ENOENT || error == ENOTDIR)
            return Status::success();
        return Status::failure("Unable to read " + path + ": " + SystemErrorText(error));
    }
    m_existed = true;
    adopt(std::move(content));
    return Status::success();
}

std::vector<std::string> ProfileStore::sectionNames() const {
    std::vector<std::string> names;
    names.reserve(m_sections.size());
    for (const ProfileSection& s : m_sections)
        names.push_back(s.name());
    return names;
}

// When a file repeats a section name, the first section of that name is the one found.
const ProfileSection* ProfileStore::find(std::string_view name) const {
    for (const ProfileSection& s : m_sections)
        if (EqualsIgnoreCase(s.name(), name))
            return &s;
    return nullptr;
}

ProfileSection* ProfileStore::find(std::string_view name) {
    // The object is non-const here, so casting away the const of the const overload's result is
    // well-defined.
    return const_cast<ProfileSection*>(static_cast<const ProfileStore*>(this)->find(name));
}

ProfileSection& ProfileStore::section(std::string_view name) {
    if (ProfileSection* s = find(name))
        return *s;
    // A new section goes at the end of the file, with a header in the given spelling and the
    // file's line style.
    ProfileSection& s = m_sections.emplace_back(std::string(name));
    std::string header;
    header.reserve(name.size() + 2);
    header.append("[").append(name).append("]");
    s.m_header = ProfileSection::makeLine(header, ProfileSection::LineEnd::FileStyle, true);
    return s;
}

bool ProfileStore::eraseSection(std::string_view name) {
    // Every section of that name is removed, in any case; the result is true when at least one
    // was.
    return std::erase_if(m_sections, [&](const ProfileSection& s) { return EqualsIgnoreCase(s.name(), name); }) > 0;
}

std::string ProfileStore::text() const {
    std::vector<const ProfileSection::Line*> lines;
    size_t size = 0;
    auto add = [&](const ProfileSection::Line& line) {
        lines.push_back(&line);
        // Every line is collected first so the output is reserved once; 2 bytes per line covers
        // the longest line end.
        size += line.text().size() + 2;
    };
    for (const auto& line : m_preamble)
        add(line);
    for (const ProfileSection& s : m_sections) {
        add(s.m_header);
        for (const auto& line : s.m_lines)
            add(line);
    }
    std::string out;
    out.reserve(size + ByteOrderMark.size());
    if (m_bom)
        out += ByteOrderMark;
    const char* style = m_crlf ? "\r\n" : "\n";
    for (size_t i = 0; i < lines.size(); ++i) {
        const ProfileSection::Line& line = *lines[i];
        out += line.text();
        switch (line.end) {
        case ProfileSection::LineEnd::Lf:
            out += '\n';
            break;
        case ProfileSection::LineEnd::CrLf:
            out += "\r\n";
            break;
        case ProfileSection::LineEnd::None: // only the file's last line may go without one
            // A CR at its end would become part of an LF line end: complete it to CRLF so the line keeps its text.
            if (i + 1 < lines.size())
                out += line.text().ends_with('\r') ? "\r\n" : style;
            break;
        case ProfileSection::LineEnd::FileStyle:
            out += style;
            break;
        }
    }
    return out;
}

Status ProfileStore::save(const std::string& path) const {
    // The mode S_IRUSR | S_IWUSR asks for a file only its owner can read and write. The failure's
    // detail is dropped, and the message names only the path.
    const Status written = WriteFileAtomically(path, text(), S_IRUSR | S_IWUSR);
    if (!written)
        return Status::failure("Unable to write to " + path);
    return Status::success();
}
