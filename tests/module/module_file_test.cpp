/*
 * Checks the way of a module file from its path to a filled buffer and on to imported modules. The
 * tests write small files into a temporary directory and read them back through ReadModuleFile,
 * which picks a type from the name, the contents or a footer and reports sizes in its info. A file
 * that is no module gives the type None, while a file that cannot be read raises FileError, and
 * the tests keep these two outcomes apart. Later tests cover the conversion of texts to UTF-8 and
 * the loading of two modules from one file.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "module/module_file.h"
#include "module/module_loader.h"
#include "module_writers/pt3_writer.h"
#include "support/engine_session.h"
#include "support/pt2_stp_writer.h"
#include "support/temp_dir.h"

using namespace halvaren;
using namespace halvaren::test;
using namespace halvaren::writers;

namespace {

// The buffer holds 65536 bytes, so it lives on the heap, which also makes returning a Read cheap.
struct Read {
    ModuleType Type;
    ModuleFileInfo Info;
    std::unique_ptr<ModuleBuffer> Buffer;
};

Read ReadFile(const std::string& path) {
    Read r{ModuleType::None, {}, std::make_unique<ModuleBuffer>()};
    // Filled with a value that is neither zero nor the test data, so a byte the reader forgot to
    // clear or write shows up. A FileError from the call below passes through to the test.
    r.Buffer->fill(0xAA);
    r.Type = ReadModuleFile(*r.Buffer, path, r.Info);
    return r;
}

// The default fill differs from zero and from the 0xAA that ReadFile puts in the buffer, so data,
// padding and stale bytes can be told apart.
std::vector<uint8_t> Bytes(size_t n, uint8_t fill = 0x11) { return std::vector<uint8_t>(n, fill); }

// `n` bytes of data followed by a footer.
std::vector<uint8_t> WithFooter(size_t n, const std::vector<uint8_t>& footer) {
    std::vector<uint8_t> file(n + footer.size(), 0x11);
    std::copy(footer.begin(), footer.end(), file.begin() + long(n));
    return file;
}

}  // namespace

// The case of the letters does not matter, and only a dot in the last path component counts: "pt3"
// has none and "dir.pt3/file" has it in the directory. The codes are compared as numbers, so
// renumbering ModuleType fails here.
TEST(ModuleFile, ExtensionSelectsTheCode) {
    const struct {
        const char* Name;
        uint8_t Type;
    } cases[] = {{"a.pt3", 10}, {"A.PT3", 10}, {"x.Pt2", 9}, {"song.stp", 4}, {"a.stc", 1}, {"a.asc", 2},
                 {"a.psc", 5},  {"a.fls", 6},  {"a.ftc", 7},  {"a.pt1", 8},     {"a.sqt", 11}, {"a.gtr", 12},
                 {"a.fxm", 13}, {"a.AY", 13},  {"a.psm", 14}, {"a.pt4", 0},     {"pt3", 0},    {"dir.pt3/file", 0}};
    for (const auto& c : cases) EXPECT_EQ(uint8_t(ExtensionToType(c.Name)), c.Type) << c.Name;
}

TEST(ModuleFile, UnknownExtensionIsNotOpened) {
    ModuleFileInfo info;
    auto buffer = std::make_unique<ModuleBuffer>();
    // The path does not exist, yet no error is raised. As the next test gets one for a missing
    // .pt3, the extension must have been judged before any attempt to open the file.
    EXPECT_EQ(ReadModuleFile(*buffer, "/nonexistent/song.pt4", info), ModuleType::None);
}

TEST(ModuleFile, MissingFileRaisesFileNotFound) {
    ModuleFileInfo info;
    auto buffer = std::make_unique<ModuleBuffer>();
    try {
        ReadModuleFile(*buffer, "/nonexistent/song.pt3", info);
        FAIL() << "no error raised";
    } catch (const FileError& e) {
        EXPECT_STREQ(e.what(), "File not found");
    }
}

// What is no regular file is refused from the open descriptor's status before a byte is read, so that
// a FIFO without a writer or a device never holds the caller; the file's bytes otherwise come whole.
TEST(ModuleFile, OnlyRegularFilesAreRead) {
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.Path("folder.pt3").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(dir.Path("fifo.pt3").c_str(), 0644), 0);
    // Reading /dev/zero never reaches an end, so a reader that skipped the check would not stop by
    // itself.
    std::filesystem::create_symlink("/dev/zero", dir.Path("device.pt3"));
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir.Path("socket.pt3");
    // The path has to fit the fixed array of the socket address with a zero after it. With a long
    // temporary directory the test stops here instead of writing past the array.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    // Binding is what creates the socket's entry in the file system; it stays there until the
    // temporary directory goes.
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const struct {
        const char* Name;
        const char* Error;
    } refused[] = {{"folder.pt3", "Is a directory"},
                   {"fifo.pt3", "Not a regular file"},
                   {"device.pt3", "Not a regular file"},
                   {"socket.pt3", "Not a regular file"},
                   {"missing.pt3", "File not found"}};
    for (const auto& c : refused) {
        // Every way in: the chip-music reader, its containers' branch (".ay", through a link) and the
        // whole-file read.
        const std::string path = dir.Path(c.Name), ay = dir.Path(std::string(c.Name) + ".ay");
        // The link's name decides the extension while its target decides the kind of file. For
        // missing.pt3 the link dangles, and opening it must still report that the file is not
        // found.
        std::filesystem::create_symlink(path, ay);
        for (int way = 0; way < 3; ++way) {
            try {
                if (way == 0) ReadFile(path);
                else if (way == 1) ReadFile(ay);
                else RegularFile(path).ReadAll();
                // This records the failure and goes on, so the remaining ways and files are still
                // tried.
                ADD_FAILURE() << c.Name << " way " << way << ": no error";
            } catch (const FileError& e) {
                EXPECT_STREQ(e.what(), c.Error) << c.Name << " way " << way;
            }
        }
    }
    ::close(sock);

    const std::vector<uint8_t> bytes =
        BuildPt3(SimpleSong({Pt3Pattern{{std::vector<uint8_t>{pt3::Note(10), pt3::End}, {}, {}}}}));
    WriteFile(dir.Path("song.pt3"), bytes);
    const RegularFile file(dir.Path("song.pt3"));
    EXPECT_EQ(file.Size(), int64_t(bytes.size()));
    EXPECT_EQ(file.ReadAll(), bytes);
    WriteFile(dir.Path("empty.it"), {});
    // An empty regular file is no error for the whole-file read; it gives zero bytes.
    EXPECT_TRUE(RegularFile(dir.Path("empty.it")).ReadAll().empty());
}

TEST(ModuleFile, FilesOfSixteenBytesOrLessAreNotModules) {
    TempDir dir;
    // Sixteen bytes is the largest size refused and the 17 below the smallest accepted, so the two
    // files pin the limit from both sides.
    WriteFile(dir.Path("a.pt3"), Bytes(16));
    EXPECT_EQ(ReadFile(dir.Path("a.pt3")).Type, ModuleType::None);

    WriteFile(dir.Path("b.pt3"), Bytes(17));
    Read r = ReadFile(dir.Path("b.pt3"));
    EXPECT_EQ(r.Type, ModuleType::PT3);
    EXPECT_EQ(r.Info.ByteCount, 17);
    EXPECT_EQ(r.Info.SecondType, ModuleType::None);
    // Index 16 is the last byte of the file and 17 the first after it. The latter held 0xAA before
    // the call, so zero proves that the reader cleared it.
    EXPECT_EQ((*r.Buffer)[16], 0x11);
    EXPECT_EQ((*r.Buffer)[17], 0);  // the rest of the buffer is zero-filled
    EXPECT_EQ((*r.Buffer)[65535], 0);
}

// The footer's tags overrule the extension: each file is named .pt3, but the tags PT2! and STP!
// give the types 9 and 4, and an unknown first tag gives no module at all.
TEST(ModuleFile, TurboSoundFooter) {
    TempDir dir;
    const struct {
        const char* Tag1;
        const char* Tag2;
        uint8_t Type, SecondType;
        int32_t Count;
    } cases[] = {
        {"PT3!", "PT3!", 10, 10, 3000},
        {"PT2!", "STP!", 9, 4, 3000},
        {"XYZ!", "PT3!", 0, 0, 0},   // first tag unknown: not a module
        {"PT3!", "XYZ!", 10, 0, 3000},  // second tag unknown: no second module
    };
    for (const auto& c : cases) {
        const auto path = dir.Path("ts.pt3");
        // The two sizes add up to the 5500 bytes in front of the footer, 3000 + 2500.
        WriteFile(path, WithFooter(5500, TurboSoundFooter(c.Tag1, 3000, c.Tag2, 2500)));
        Read r = ReadFile(path);
        EXPECT_EQ(uint8_t(r.Type), c.Type) << c.Tag1 << c.Tag2;
        EXPECT_EQ(uint8_t(r.Info.SecondType), c.SecondType) << c.Tag1 << c.Tag2;
        if (c.Type) {
            EXPECT_EQ(r.Info.ByteCount, c.Count);
            // The second size is reported even when the second tag is unknown, as the last case
            // shows.
            EXPECT_EQ(r.Info.SecondSize, 2500);
            EXPECT_EQ((*r.Buffer)[2999], 0x11);
            // The file goes on with 0x11 at this offset, so zero means that the second module's
            // bytes were kept out of the buffer.
            EXPECT_EQ((*r.Buffer)[3000], 0);
        }
    }
}

TEST(ModuleFile, LongFileFillsTheWholeBuffer) {
    TempDir dir;
    WriteFile(dir.Path("long.pt3"), Bytes(70000, 0x22));
    Read r = ReadFile(dir.Path("long.pt3"));
    EXPECT_EQ(r.Type, ModuleType::PT3);
    // The count is what was stored, not the file's length: of 70000 bytes the last 4464 are
    // dropped without an error.
    EXPECT_EQ(r.Info.ByteCount, 65536);
    EXPECT_EQ((*r.Buffer)[65535], 0x22);
}

// The containers are recognised, so that a message names them, and not read: ".fxm" from 6 bytes on,
// ".ay" by its header, which a shorter file cuts short.
TEST(ModuleFile, ContainersAreRecognisedNotRead) {
    TempDir dir;
    const std::vector<uint8_t> fxm = {'F', 'X', 'S', 'M', 0x00, 0x80, 1, 2, 3};
    std::vector<uint8_t> ay(64, 0x11);
    std::copy_n("ZXAYAMAD", 8, ay.begin());
    std::vector<uint8_t> notAy = ay;
    // One wrong letter in the signature is enough: the file keeps its .AY extension but is not
    // recognised.
    notAy[0] = 'Q';
    const struct {
        const char* Name;
        std::vector<uint8_t> Bytes;
        uint8_t Type;
    } cases[] = {{"a.fxm", fxm, 13}, {"six.fxm", {'F', 'X', 'S', 'M', 0, 0}, 13}, {"short.fxm", {'F', 'X', 'S', 'M', 0}, 0},
                 {"a.ay", ay, 13},   {"b.AY", notAy, 0}};
    for (const auto& c : cases) {
        WriteFile(dir.Path(c.Name), c.Bytes);
        const Read r = ReadFile(dir.Path(c.Name));
        EXPECT_EQ(uint8_t(r.Type), c.Type) << c.Name;
        EXPECT_EQ(r.Info.ByteCount, 0) << c.Name;
        // A recognised container leaves no data behind either: the 0xAA from ReadFile must be gone
        // and the byte count stays zero.
        EXPECT_TRUE(std::all_of(r.Buffer->begin(), r.Buffer->end(), [](uint8_t b) { return b == 0; })) << c.Name;
    }
    // These 19 bytes still carry the correct signature but end within the header. That raises an
    // error, unlike the short .fxm above, which merely has no type.
    WriteFile(dir.Path("short.ay"), std::vector<uint8_t>(ay.begin(), ay.begin() + 19));
    try {
        ReadFile(dir.Path("short.ay"));
        ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
        EXPECT_STREQ(e.what(), "Read beyond end of file");
    }
}

// A file's text is kept when it is well-formed UTF-8 and read as Windows-1251 otherwise.
TEST(ModuleFile, FileTextsBecomeUtf8) {
    const struct {
        std::string Bytes, Text;
    } cases[] = {
        {"", ""},
        {"Plain 7-bit text\x01", "Plain 7-bit text\x01"},
        {"Привет, №5 — «ёж» \U0001F3B5", "Привет, №5 — «ёж» \U0001F3B5"},  // UTF-8 of 2, 3 and 4 bytes
        {"\xcf\xf0\xe8\xe2\xe5\xf2", "Привет"},
        {"\xc0\xdf\xe0\xff", "АЯая"},
        {"\x80\x85\x88\x96\x97\x99\xa0\xa8\xab\xb8\xb9\xbb\xbf", "Ђ…€–—™\u00A0Ё«ё№»ї"},
        {"A\x98" "B", "A\uFFFD" "B"},  // the byte that code page leaves without a character
        // Not well-formed, so every byte is read as Windows-1251: an overlong form, a surrogate, a
        // code point past U+10FFFF, a sequence cut short, UTF-8 beside a Windows-1251 byte.
        {"\xc1\x81", "БЃ"},
        {"\xed\xa0\x80", "н\u00A0Ђ"},
        {"\xf4\x90\x80\x80", "фђЂЂ"},
        {"Ab\xd0", "AbР"},
        {"\xd0\x9f\xcf", "Рџ" "П"},
    };
    // The choice is made for the whole text at once. In the last case D0 9F alone would be a valid
    // UTF-8 letter, but the stray CF after it makes all three bytes Windows-1251.
    for (const auto& c : cases) EXPECT_EQ(FileTextToUtf8(c.Bytes), c.Text) << testing::PrintToString(c.Bytes);
}

// The importers hand their titles and authors over in UTF-8, whichever of the two the file holds.
TEST(ModuleFile, ImportedTitlesAreUtf8) {
    // The same two words in both encodings, so every import below has one expected result.
    const std::string windows1251 = "\xcf\xf0\xe8\xe2\xe5\xf2 \xec\xe8\xf0", utf8 = "Привет мир";
    Pt3Pattern pattern;
    pattern.Channels = {{{pt3::Note(0), pt3::End}, {pt3::Empty, pt3::End}, {pt3::Empty, pt3::End}}};
    Pt3Song pt3 = SimpleSong({pattern});
    pt3.Title = windows1251;
    // The leading spaces must survive, so an importer may not trim the start of a text.
    pt3.Author = "  " + utf8;
    ModulePtr m = ImportBytesUnchecked(ModuleType::PT3, BuildPt3(pt3));
    EXPECT_EQ(m->Title, utf8);
    EXPECT_EQ(m->Author, "  " + utf8);
    // With the encodings swapped, title and author again differ within one file, which shows that
    // each text is judged by itself.
    pt3.Title = utf8;
    pt3.Author = windows1251;
    m = ImportBytesUnchecked(ModuleType::PT3, BuildPt3(pt3));
    EXPECT_EQ(m->Title, utf8);
    EXPECT_EQ(m->Author, utf8);

    Pt2Song pt2;
    pt2.Title = windows1251;
    pt2.Samples[1].Ticks = {Pt2Tick(15, 0)};
    pt2.Patterns[0].Channels = {{{0x80, 0x00}, {0x70}, {0x70}}};
    pt2.Positions = {0};
    EXPECT_EQ(ImportBytesUnchecked(ModuleType::PT2, BuildPt2(pt2))->Title, utf8);
    StpSong stp;
    stp.Title = windows1251;
    stp.Patterns[0].Channels = {{{0x01, 0x00}, {0xE0}, {0xE0}}};
    stp.Positions = {{0, 0}};
    EXPECT_EQ(ImportBytesUnchecked(ModuleType::STP, BuildStp(stp))->Title, utf8);
}

// All four characters count, the closing mark included. FXM! gives no type although the extension
// .fxm has one, so a footer cannot name that format.
TEST(ModuleFile, Tags) {
    const uint8_t pt3[4] = {'P', 'T', '3', '!'}, bad[4] = {'P', 'T', '3', '?'}, fxm[4] = {'F', 'X', 'M', '!'};
    EXPECT_EQ(uint8_t(TagToType(pt3)), 10);
    EXPECT_EQ(uint8_t(TagToType(bad)), 0);
    EXPECT_EQ(uint8_t(TagToType(fxm)), 0);
}

TEST(ModuleFile, TurboSoundSecondModuleComesFromTheSameFile) {
    TempDir dir;
    Pt3Song a = SimpleSong({Pt3Pattern{{std::vector<uint8_t>{pt3::Note(10), pt3::End}, {}, {}}}});
    Pt3Song b = SimpleSong({Pt3Pattern{{std::vector<uint8_t>{pt3::Note(20), pt3::End}, {}, {}}}});
    a.Title = "First";
    b.Title = "Second";
    const auto first = BuildPt3(a), second = BuildPt3(b);
    const struct {
        const char* Name;
        // Only this number differs between the two cases; the bytes of both modules are in the
        // file either way.
        size_t Claimed;  // the second module's size in the footer
        bool ExpectSecond;
    } cases[] = {{"whole.pt3", second.size(), true},
                 // more bytes than the file holds after the first module, footer included
                 {"cut.pt3", second.size() + 17, false}};
    for (const auto& c : cases) {
        std::vector<uint8_t> file = first;
        file.insert(file.end(), second.begin(), second.end());
        // The first size must be exact, because it also tells where the second module begins.
        const auto footer = TurboSoundFooter("PT3!", uint16_t(first.size()), "PT3!", uint16_t(c.Claimed));
        file.insert(file.end(), footer.begin(), footer.end());
        WriteFile(dir.Path(c.Name), file);
        // The main module has to exist before the call, which fills it in place. The second
        // pointer starts out null and is set only when a second module was loaded.
        ModulePtr m = std::make_unique<Module>(), extra;
        const LoadResult loaded = LoadModule(dir.Path(c.Name), *m, &extra);
        // This holds for the cut file too: a second module that does not fit is left out and the
        // first still loads.
        EXPECT_TRUE(loaded.Imported) << c.Name;
        EXPECT_EQ(m->Title, "First") << c.Name;
        ASSERT_EQ(extra != nullptr, c.ExpectSecond) << c.Name;
        // The reported type has to agree with the pointer, so it is None when the claimed size was
        // refused, even though the footer's tag is a known one.
        EXPECT_EQ(loaded.SecondType, c.ExpectSecond ? ModuleType::PT3 : ModuleType::None) << c.Name;
        if (extra) {
            EXPECT_EQ(extra->Title, "Second");
        }
    }
}
