/*
 * Tests for ProfileStore, a text store of bracketed sections and key=value lines. parse fills it
 * from text, find or section reach a ProfileSection, the section's read and write calls query and
 * change lines, and text() or save gives the bytes back. Parameterized tables fix the reading
 * rules: name case, blanks, quotes, the length cut and integer forms. Single tests check that
 * writes edit lines in place, keep the file's line ends and leading byte order mark, and pass
 * untouched bytes through. File tests use TempDir to run load and save against missing, read-only,
 * linked and unreadable paths, and they check the mode of the written file.
 */
#include "core/ProfileStore.h"

#include "TempDir.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <type_traits>

namespace {

// A section's lines are views into its store's buffer: a copy would dangle once the store is gone.
static_assert(!std::is_copy_constructible_v<ProfileSection> && !std::is_copy_assignable_v<ProfileSection>);
static_assert(std::is_nothrow_move_constructible_v<ProfileSection>);

// The store is returned by value, so any section pointer taken from it is only valid while the
// caller keeps this returned store alive.
ProfileStore parsed(const std::string& text) {
    ProfileStore store;
    store.parse(text);
    return store;
}

// The store here lives only inside this call, so the value is copied out before it goes. A nullopt
// stands both for a missing section and for a missing key.
std::optional<std::string> valueOf(const std::string& text, const std::string& section, const std::string& key) {
    const ProfileStore store = parsed(text);
    const ProfileSection* s = store.find(section);
    return s ? s->value(key) : std::nullopt;
}

struct ReadCase {
    const char* what;
    std::string text;
    std::optional<std::string> expected;
};

// Gives gtest the case's label for failure output and test names instead of a byte dump of the
// struct.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.what;
}

class ProfileReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ProfileReadTest, ValueAsReadBack) {
    const ReadCase& c = GetParam();
    // Every case looks up "sect" and "key" in lower case, so texts spelled "[Sect]" or "kEy"
    // exercise the case-blind match.
    EXPECT_EQ(valueOf(c.text, "sect", "key"), c.expected) << c.what;
}

// Longer than the 2047-character cut, so the "cut" case below expects only its first 2047
// characters.
const std::string Long3000(3000, 'x');

// The CRLF case puts another key after the one read, so a CR left on the value would show as
// "v\r". In the repeated-key case, the second line does not override the first.
INSTANTIATE_TEST_SUITE_P(
    Rules, ProfileReadTest,
    testing::Values(ReadCase{"plain", "[Sect]\nKey=value\n", "value"},
                    ReadCase{"names ignore case", "[SECT]\nkEy=v\n", "v"},
                    ReadCase{"blanks around name and value", "[ sect ]\n  key \t= \t a b \t\n", "a b"},
                    ReadCase{"double quotes dropped, inner blanks kept", "[sect]\nkey=\"  x  \"\n", "  x  "},
                    ReadCase{"single quotes dropped", "[sect]\nkey= 'abc' \n", "abc"},
                    ReadCase{"only one pair dropped", "[sect]\nkey=\"\"abc\"\"\n", "\"abc\""},
                    ReadCase{"mismatched quotes kept", "[sect]\nkey=\"abc'\n", "\"abc'"},
                    ReadCase{"a lone quote kept", "[sect]\nkey=\"\n", "\""},
                    ReadCase{"no escaping: rest after first =", "[sect]\nkey=a=b\\n;c\n", "a=b\\n;c"},
                    ReadCase{"empty value exists", "[sect]\nkey=\n", ""},
                    ReadCase{"first of repeated keys wins", "[sect]\nkey=1\nkey=2\n", "1"},
                    ReadCase{"CRLF line ends", "[sect]\r\nkey=v\r\nother=w\r\n", "v"},
                    ReadCase{"last line without line end", "[sect]\nkey=v", "v"},
                    ReadCase{"cut to 2047 characters", "[sect]\nkey=" + Long3000 + "\n", std::string(2047, 'x')},
                    ReadCase{"line without = is no key", "[sect]\nkey\n", std::nullopt},
                    ReadCase{"key of another section", "[other]\nkey=1\n[sect]\n", std::nullopt},
                    ReadCase{"missing section", "[other]\nkey=1\n", std::nullopt},
                    ReadCase{"key before any section", "key=1\n[sect]\n", std::nullopt}));

struct IntCase {
    // A nullptr makes the test text hold the bare "[s]" header, so readInt sees no key and must
    // return the fallback.
    const char* value; // nullptr: key missing
    int32_t fallback;
    int32_t expected;
};

void PrintTo(const IntCase& c, std::ostream* os) {
    *os << (c.value ? c.value : "(missing)");
}

class ProfileIntTest : public testing::TestWithParam<IntCase> {};

TEST_P(ProfileIntTest, IntegerRead) {
    const IntCase& c = GetParam();
    const std::string text = c.value ? std::string("[s]\nn=") + c.value + "\n" : "[s]\n";
    // find("s") is dereferenced without a check because every generated text starts with "[s]".
    EXPECT_EQ(parsed(text).find("s")->readInt("n", c.fallback), c.expected) << (c.value ? c.value : "(missing)");
}

// Hex is read as a 32-bit pattern, so 0xFFFFFFFF gives -1, while decimal 2147483648 is past
// INT32_MAX and gives the fallback. A partial number such as "12abc", "0x" or "-" also gives the
// fallback instead of its leading digits. Surrounding blanks and quotes are removed first, so " 42
// " and "\"8\"" both parse.
INSTANTIATE_TEST_SUITE_P(Rules, ProfileIntTest,
                         testing::Values(IntCase{"12", 5, 12}, IntCase{"-7", 5, -7}, IntCase{"+3", 5, 3},
                                         IntCase{" 42 ", 5, 42}, IntCase{"\"8\"", 5, 8}, IntCase{"0x1F", 5, 31},
                                         IntCase{"0X10", 5, 16}, IntCase{"0xFFFFFFFF", 5, -1}, IntCase{"0x", 5, 5},
                                         IntCase{"0xG1", 5, 5}, IntCase{"abc", 5, 5}, IntCase{"12abc", 5, 5},
                                         IntCase{"", 5, 5}, IntCase{"-", 5, 5}, IntCase{"2147483647", 5, 2147483647},
                                         IntCase{"-2147483648", 5, INT32_MIN}, IntCase{"2147483648", 5, 5},
                                         IntCase{nullptr, 21, 21}));

// A fallback of true or false acts as 1 or 0. Any non-zero number is true, as c=2 shows, and a
// value that is no number, such as "yes" or an empty value, yields the fallback.
TEST(ProfileStore, BooleansAreIntegerReadsWithDefaultOneOrZero) {
    const ProfileStore store = parsed("[s]\na=1\nb=0\nc=2\nd=yes\ne=\n");
    const ProfileSection& s = *store.find("s");
    EXPECT_TRUE(s.readBool("a", false));
    EXPECT_FALSE(s.readBool("b", true));
    EXPECT_TRUE(s.readBool("c", false));
    EXPECT_TRUE(s.readBool("d", true));
    EXPECT_FALSE(s.readBool("d", false));
    EXPECT_TRUE(s.readBool("e", true));
    EXPECT_TRUE(s.readBool("missing", true));
    EXPECT_FALSE(s.readBool("missing", false));
}

// hasKey is true even for an empty or quoted-empty value, but a line with no '=' is no key.
// keyNames keeps the spelling from the file, in file order.
TEST(ProfileStore, KeyExistsWhateverItsValue) {
    const ProfileStore store = parsed("[s]\nEmpty=\nQuoted=\"\"\nBare\n");
    const ProfileSection& s = *store.find("s");
    EXPECT_TRUE(s.hasKey("empty"));
    EXPECT_TRUE(s.hasKey("QUOTED"));
    EXPECT_FALSE(s.hasKey("Bare"));
    EXPECT_EQ(s.keyNames(), (std::vector<std::string>{"Empty", "Quoted"}));
}

// Looks keys up out of order and again after writes, in both rounds. writeInt("a", 1) writes the
// value the key already has, and the final text shows the key e was appended once, with nothing
// else changed.
TEST(ProfileStore, KeysFoundInAnyOrderBeforeAndAfterWrites) {
    ProfileStore store = parsed("[s]\na=1\nb=2\nc=3\nd=4\n");
    ProfileSection& s = store.section("S");
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(s.readInt("d", 0), 4);
        EXPECT_EQ(s.readInt("A", 0), 1);
        EXPECT_EQ(s.readInt("c", 0), 3);
        EXPECT_EQ(s.readInt("b", 0), 2);
        EXPECT_EQ(s.hasKey("e"), round == 1);
        EXPECT_EQ(s.readInt("d", 0), 4);
        s.writeInt("e", 5);
        EXPECT_EQ(s.readInt("e", 0), 5);
        s.writeInt("a", 1);
    }
    EXPECT_EQ(store.text(), "[s]\na=1\nb=2\nc=3\nd=4\ne=5\n");
}

// section("a") finds "[A]" regardless of case, and the replaced line takes the key as spelled in
// the call ("X=9"). The new key lands after the section's last key line, ahead of the blank line.
// The unterminated "z=3" gains a line end before the new "[C]" section is appended.
TEST(ProfileStore, WritesReplaceInPlaceAppendToSectionAndFile) {
    ProfileStore store = parsed("; note\n[A]\nx=1\ny = 2 \n\n[B]\nz=3");
    store.section("a").writeInt("X", 9);
    ASSERT_TRUE(store.section("A").writeString("new", "five"));
    store.section("C").writeBool("k", true);
    EXPECT_EQ(store.text(), "; note\n[A]\nX=9\ny = 2 \nnew=five\n\n[B]\nz=3\n[C]\nk=1\n");
}

// A refused write returns false and changes nothing, whether the key exists (x) or not (y).
TEST(ProfileStore, LineBreakInValueIsRefused) {
    ProfileStore store = parsed("[A]\nx=1\n");
    EXPECT_FALSE(store.section("A").writeString("x", "a\nb"));
    EXPECT_FALSE(store.section("A").writeString("y", "a\rb"));
    EXPECT_EQ(store.text(), "[A]\nx=1\n");
}

// Both "[b]" and "[B]" go, each with its key lines. The result is true when at least one section
// was removed.
TEST(ProfileStore, EraseRemovesEverySectionOfThatName) {
    ProfileStore store = parsed("[A]\nx=1\n[b]\ny=2\n[B]\nz=3\n[C]\n");
    EXPECT_TRUE(store.eraseSection("B"));
    EXPECT_FALSE(store.eraseSection("missing"));
    EXPECT_EQ(store.text(), "[A]\nx=1\n[C]\n");
}

// The line end is taken from the parsed text, so appended keys and headers in the CRLF file use
// CRLF. A store that parsed nothing writes LF.
TEST(ProfileStore, CrlfFileStaysCrlfAndNewFileUsesLf) {
    ProfileStore crlf = parsed("[A]\r\nx=1\r\n");
    crlf.section("A").writeInt("y", 2);
    crlf.section("B").writeInt("z", 3);
    EXPECT_EQ(crlf.text(), "[A]\r\nx=1\r\ny=2\r\n[B]\r\nz=3\r\n");
    ProfileStore fresh;
    fresh.section("A").writeInt("x", 1);
    EXPECT_EQ(fresh.text(), "[A]\nx=1\n");
}

// The mark is not part of the first header's name, yet text() still starts with it. Both line-end
// styles are run.
TEST(ProfileStore, LeadingByteOrderMarkIsSkippedAndKept) {
    const std::string bom = "\xEF\xBB\xBF";
    for (const std::string end : {"\n", "\r\n"}) {
        ProfileStore store = parsed(bom + "[Task1]" + end + "Time=9" + end);
        ASSERT_NE(store.find("Task1"), nullptr) << "line end " << end.size();
        EXPECT_EQ(store.sectionNames(), std::vector<std::string>{"Task1"});
        EXPECT_EQ(store.find("Task1")->readInt("Time", 0), 9);
        store.section("Task1").writeInt("Minute", 5);
        EXPECT_EQ(store.text(), bom + "[Task1]" + end + "Time=9" + end + "Minute=5" + end);
    }
    // Only a mark at the very start is one; a new file gets none.
    EXPECT_EQ(parsed("\n" + bom + "[A]\n").find("A"), nullptr);
    ProfileStore fresh;
    fresh.section("A").writeInt("x", 1);
    EXPECT_EQ(fresh.text(), "[A]\nx=1\n");
}

// A file cut after the CR of its last CRLF: a line written after that last line must not turn the CR into part of
// a line end, which would change the value (or the section name) of a line nobody wrote.
TEST(ProfileStore, LastLineEndingInCrKeepsItsTextWhenALineFollows) {
    // Re-parsing text() checks the bytes actually produced, not only the in-memory view. The value
    // must still read as "v\r".
    ProfileStore value = parsed("[A]\nk=v\r");
    value.section("A").writeInt("n", 1);
    EXPECT_EQ(parsed(value.text()).find("A")->value("k"), "v\r");

    // The header's name keeps its trailing CR: the section is written through the name "Task4\r".
    ProfileStore header = parsed("[A]\n[Task4\r");
    header.section("Task4\r").writeInt("n", 1);
    EXPECT_EQ(parsed(header.text()).sectionNames(), (std::vector<std::string>{"A", "Task4\r"}));
}

TEST(ProfileStore, UntouchedBytesPassThrough) {
    // The lengths are given explicitly so the embedded NUL is kept. The text also holds bytes
    // above 0x7F and a line without '='.
    const std::string text = std::string("[A]\nraw=\xB7\x01\xFF", 11) + std::string("\0z\n", 3) + "odd line\r\n[B]\n";
    EXPECT_EQ(parsed(text).text(), text);
    // A read value can contain a NUL byte.
    EXPECT_EQ(parsed(text).find("A")->readString("raw"), std::string("\xB7\x01\xFF\0z", 5));
}

TEST(ProfileStore, EverySectionNameIsListedInFileOrder) {
    std::string text;
    std::vector<std::string> expected;
    for (int i = 0; i < 1500; ++i) { // about 36 KB of names, well past a 16,384-byte name buffer
        // Names count down from 1500, so the expected list is in file order, not sorted order.
        expected.push_back("SectionWithAFairlyLongName" + std::to_string(1500 - i));
        text += "[" + expected.back() + "]\nk=1\n";
    }
    EXPECT_EQ(parsed(text).sectionNames(), expected);
}

// Loading a missing file succeeds, with fileExisted false and no sections. The first save creates
// the file with mode 0600.
TEST(ProfileStoreFile, MissingFileIsEmptyAndNewFileIsPrivate) {
    TempDir dir;
    const std::string path = dir.file("QUORMAN.CFG");
    ProfileStore store;
    ASSERT_TRUE(store.load(path));
    EXPECT_FALSE(store.fileExisted());
    EXPECT_TRUE(store.sections().empty());
    store.section("Options").writeInt("Trace", 0);
    ASSERT_TRUE(store.save(path));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readFile(path), "[Options]\nTrace=0\n");
}

// The save keeps the existing 0640 mode and the CRLF line ends. Afterwards the directory must hold
// only the one file.
TEST(ProfileStoreFile, SaveKeepsModeAndLeavesNoTemporaryFile) {
    TempDir dir;
    const std::string path = dir.file("QUORMAN.CFG");
    ASSERT_TRUE(writeFile(path, "[A]\r\nx=1\r\n"));
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ProfileStore store;
    ASSERT_TRUE(store.load(path));
    EXPECT_TRUE(store.fileExisted());
    store.section("A").writeInt("x", 2);
    ASSERT_TRUE(store.save(path));
    EXPECT_EQ(readFile(path), "[A]\r\nx=2\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    int entries = 0;
    // readdir also lists "." and "..", which the count skips.
    DIR* d = ::opendir(dir.path().c_str());
    while (dirent* e = ::readdir(d))
        entries += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
    ::closedir(d);
    EXPECT_EQ(entries, 1);
}

TEST(ProfileStoreFile, ByteOrderMarkSurvivesLoadAndSave) {
    TempDir dir;
    const std::string path = dir.file("QUORMAN.CFG");
    ASSERT_TRUE(writeFile(path, "\xEF\xBB\xBF[Task1]\r\nEnabled=1\r\n"));
    ProfileStore store;
    ASSERT_TRUE(store.load(path));
    ASSERT_NE(store.find("Task1"), nullptr);
    store.find("Task1")->writeBool("Enabled", false);
    ASSERT_TRUE(store.save(path));
    EXPECT_EQ(readFile(path), "\xEF\xBB\xBF[Task1]\r\nEnabled=0\r\n");
}

// With the file made read-only, save fails with an error that names the path, and the old content
// stays. A path under a missing folder gives the same message.
TEST(ProfileStoreFile, RefusedWriteNamesThePathAndKeepsTheFile) {
    TempDir dir;
    const std::string path = dir.file("QUORMAN.CFG");
    ASSERT_TRUE(writeFile(path, "[A]\nx=1\n"));
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ProfileStore store;
    ASSERT_TRUE(store.load(path));
    store.section("A").writeInt("x", 2);
    const Status refused = store.save(path);
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Unable to write to " + path);
    EXPECT_EQ(readFile(path), "[A]\nx=1\n");

    const std::string nowhere = dir.file("missing/QUORMAN.CFG");
    EXPECT_EQ(store.save(nowhere).error(), "Unable to write to " + nowhere);
}

// lstat looks at the link itself, so the check shows that the path is still a link after the save,
// while the new content reached the link's target.
TEST(ProfileStoreFile, SymbolicLinkKeepsPointingToTheRewrittenFile) {
    TempDir dir;
    const std::string real = dir.file("real.cfg");
    const std::string link = dir.file("QUORMAN.CFG");
    ASSERT_TRUE(writeFile(real, "[A]\nx=1\n"));
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    ProfileStore store;
    ASSERT_TRUE(store.load(link));
    store.section("A").writeInt("x", 2);
    ASSERT_TRUE(store.save(link));
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(readFile(real), "[A]\nx=2\n");
}

TEST(ProfileStoreFile, UnreadableFileIsAnError) {
    TempDir dir;
    const std::string path = dir.file("QUORMAN.CFG");
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); // a folder in the file's place cannot be read as a file
    ProfileStore store;
    const Status loaded = store.load(path);
    EXPECT_FALSE(loaded);
    // The check uses find, so the message may carry a reason after the path.
    EXPECT_NE(loaded.error().find("Unable to read " + path), std::string::npos);
}

// True only for a value that a written line would read back unchanged. Line breaks and NUL break
// the line, outer blanks are trimmed, outer quotes are dropped, and 2048 characters exceed the
// 2047-character cut. A quote inside the value is kept.
TEST(ProfileLine, WhatSurvivesALine) {
    EXPECT_TRUE(SurvivesProfileLine(""));
    EXPECT_TRUE(SurvivesProfileLine("a b\"c"));
    EXPECT_FALSE(SurvivesProfileLine(std::string("a\0b", 3)));
    EXPECT_FALSE(SurvivesProfileLine("a\nb"));
    EXPECT_FALSE(SurvivesProfileLine("a\rb"));
    EXPECT_FALSE(SurvivesProfileLine(" a"));
    EXPECT_FALSE(SurvivesProfileLine("a\t"));
    EXPECT_FALSE(SurvivesProfileLine("'a'"));
    EXPECT_FALSE(SurvivesProfileLine(std::string(2048, 'a')));
}

} // namespace
