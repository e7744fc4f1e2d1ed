// VLFile, its static helpers and the free directory functions, on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <vlcommon/storage/VLFile.h>

#include "VLTestSupport.h"

using namespace VELLORA;
namespace fs = std::filesystem;

namespace {

void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string toBackslashes(std::string s)
{
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

std::string str(const VLByteArray& ba)
{
    return std::string(ba.constData(), static_cast<std::size_t>(ba.size()));
}

} // namespace

// Each mode on an existing file "hello": read one byte at 0, then write "XY"
// at 0, then look at the file.
TEST(VLFileOpen, ModesTable)
{
    const int R = VLFile::OPEN_READ, W = VLFile::OPEN_WRITE, C = VLFile::OPEN_CREATE, T = VLFile::OPEN_TRUNCATE,
              A = VLFile::OPEN_APPEND;
    struct Case {
        int mode;
        bool opens;
        int readCount; // bytes the one-byte read gives
        int writeResult;
        const char* after;
    };
    const Case cases[] = {
        {R, true, 1, -1, "hello"},
        {W, true, 0, 2, "XY"},
        {R | W, true, 1, 2, "XYllo"},
        {R | W | C, true, 1, 2, "XYllo"},
        {R | W | T, true, 0, 2, "XY"},
        {W | T, true, 0, 2, "XY"},
        {W | A, true, 0, 2, "helloXY"},
        {R | W | A, true, 1, 2, "helloXY"},
        {R | A, true, 1, 2, "helloXY"},
        {R | 8, true, 1, -1, "hello"},
        {R | T, false, 0, 0, "hello"},
        {T, false, 0, 0, "hello"},
        {A, false, 0, 0, "hello"},
        {0, false, 0, 0, "hello"},
        {C, false, 0, 0, "hello"},
        {W | T | A, false, 0, 0, "hello"},
        {R | W | T | A, false, 0, 0, "hello"},
    };
    vltest::TempDir dir;
    const std::string path = dir.file("f.bin");
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        writeText(path, "hello");
        VLFile f;
        ASSERT_EQ(f.Open(path, c.mode), c.opens);
        EXPECT_EQ(f.isOpen(), c.opens);
        if (c.opens) {
            if (!(c.mode & A)) {
                EXPECT_EQ(f.GetPos(), 0);
            }
            char b = 0;
            EXPECT_EQ(f.ReadData(&b, 1), c.readCount);
            if (c.readCount == 1) {
                EXPECT_EQ(b, 'h');
            }
            EXPECT_EQ(f.WriteData("XY", 2, 0), c.writeResult);
            f.Close();
            EXPECT_FALSE(f.isOpen());
        }
        EXPECT_EQ(readText(path), c.after);
    }
}

TEST(VLFileOpen, MissingFileNeedsCreate)
{
    vltest::TempDir dir;
    const std::string path = dir.file("new.bin");
    VLFile f;
    EXPECT_FALSE(f.Open(path, VLFile::OPEN_READ | VLFile::OPEN_WRITE));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(f.Open(path, VLFile::OPEN_READ | VLFile::OPEN_CREATE));
    EXPECT_TRUE(fs::exists(path));
    f.Close();

    // An invalid combination still leaves the created file behind.
    const std::string other = dir.file("other.bin");
    EXPECT_FALSE(f.Open(other, VLFile::OPEN_READ | VLFile::OPEN_TRUNCATE | VLFile::OPEN_CREATE));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_EQ(fs::file_size(other), 0u);
}

TEST(VLFileOpen, DirectoriesEmptyNamesAndBackslashes)
{
    vltest::TempDir dir;
    VLFile f;
    EXPECT_FALSE(f.Open(dir.path(), VLFile::OPEN_READ));
    EXPECT_FALSE(f.Open("", VLFile::OPEN_READ | VLFile::OPEN_CREATE));

    fs::create_directory(dir.file("sub"));
    writeText(dir.file("sub/x.txt"), "abc");
    EXPECT_TRUE(f.Open(toBackslashes(dir.file("sub/x.txt")), VLFile::OPEN_READ));
    EXPECT_EQ(str(f.ReadAll()), "abc");
    // Open closes what was open before.
    EXPECT_TRUE(f.Open(dir.file("sub\\y.txt"), VLFile::OPEN_WRITE | VLFile::OPEN_CREATE));
    EXPECT_TRUE(fs::exists(dir.file("sub/y.txt")));
}

TEST(VLFileIo, ClosedDeviceResults)
{
    VLFile f;
    char b[4];
    EXPECT_EQ(f.GetSize(), 0);
    EXPECT_EQ(f.GetPos(), 0);
    EXPECT_FALSE(f.Seek(0, VLFile::SEEK_FROM_BEGIN));
    EXPECT_EQ(f.ReadData(b, 4), -1);
    EXPECT_EQ(f.WriteData("ab", 2), -1);
    EXPECT_EQ(f.WriteData("ab", 2, 0), -1);
    EXPECT_TRUE(f.ReadAll().isEmpty());
    EXPECT_TRUE(f.ReadData(4).isEmpty());
    EXPECT_TRUE(f.AtEnd());
}

TEST(VLFileIo, SizeKeepsPositionAndSeeks)
{
    vltest::TempDir dir;
    VLFile f;
    ASSERT_TRUE(f.Open(dir.file("s.bin"), VLFile::OPEN_READ | VLFile::OPEN_WRITE | VLFile::OPEN_CREATE));
    EXPECT_EQ(f.WriteData("0123456789", 10), 10);
    // Still buffered: the size counts it all the same.
    EXPECT_EQ(f.GetSize(), 10);
    EXPECT_EQ(f.GetPos(), 10);
    ASSERT_TRUE(f.Seek(3, VLFile::SEEK_FROM_BEGIN));
    EXPECT_EQ(f.GetSize(), 10);
    EXPECT_EQ(f.GetPos(), 3);
    char b = 0;
    EXPECT_EQ(f.ReadData(&b, 1), 1);
    EXPECT_EQ(b, '3');
    EXPECT_FALSE(f.AtEnd());

    EXPECT_TRUE(f.Seek(-2, VLFile::SEEK_FROM_END));
    EXPECT_EQ(f.GetPos(), 8);
    EXPECT_TRUE(f.Seek(1, VLFile::SEEK_FROM_CURRENT));
    EXPECT_EQ(f.GetPos(), 9);
    EXPECT_FALSE(f.Seek(-1, VLFile::SEEK_FROM_BEGIN));
    // A failed seek leaves the device usable.
    EXPECT_EQ(f.ReadData(&b, 1), 1);
    EXPECT_EQ(b, '9');
    EXPECT_TRUE(f.AtEnd());
    EXPECT_EQ(f.ReadData(&b, 1), 0);
    EXPECT_TRUE(f.Seek(20, VLFile::SEEK_FROM_BEGIN));
    EXPECT_TRUE(f.AtEnd());
    EXPECT_EQ(f.GetSize(), 10);

    // Appending: buffered bytes at the end count before any flush.
    f.Close();
    ASSERT_TRUE(f.Open(dir.file("s.bin"), VLFile::OPEN_WRITE | VLFile::OPEN_APPEND));
    EXPECT_EQ(f.WriteData("ab", 2), 2);
    EXPECT_EQ(f.GetSize(), 12);
    EXPECT_TRUE(f.Seek(0, VLFile::SEEK_FROM_BEGIN));
    EXPECT_EQ(f.WriteData("c", 1), 1);
    EXPECT_EQ(f.GetSize(), 13);
}

TEST(VLFileIo, WriteLengthsBelowOne)
{
    vltest::TempDir dir;
    const std::string path = dir.file("w.bin");
    writeText(path, "keep");
    VLFile f;
    ASSERT_TRUE(f.Open(path, VLFile::OPEN_READ | VLFile::OPEN_WRITE));
    EXPECT_EQ(f.WriteData("xx", 0), 0);
    EXPECT_EQ(f.WriteData("xx", -5), -5);
    EXPECT_EQ(f.WriteData(nullptr, -5), -5);
    EXPECT_EQ(f.WriteData("xx", 0, 2), 0);
    char b[2];
    EXPECT_EQ(f.ReadData(b, 0), 0);
    EXPECT_EQ(f.ReadData(b, -3), 0);
    EXPECT_TRUE(f.ReadData(-1).isEmpty());
    f.Close();
    EXPECT_EQ(readText(path), "keep");
}

TEST(VLFileIo, ReadsAndWritesInterleave)
{
    vltest::TempDir dir;
    const std::string path = dir.file("rw.bin");
    writeText(path, "hello");
    VLFile f;
    ASSERT_TRUE(f.Open(path, VLFile::OPEN_READ | VLFile::OPEN_WRITE));
    EXPECT_EQ(str(f.ReadData(2)), "he");
    EXPECT_EQ(f.WriteData("XY", 2), 2);
    EXPECT_EQ(f.GetPos(), 4);
    EXPECT_EQ(str(f.ReadData(10)), "o");
    EXPECT_EQ(f.WriteData("!", 1), 1);
    f.FlushBuffers();
    EXPECT_EQ(readText(path), "heXYo!");
    EXPECT_EQ(str(f.ReadAll()), "heXYo!");
}

TEST(VLFileStatics, ReadWriteExistSize)
{
    vltest::TempDir dir;
    const std::string path = dir.file("data.bin");
    const std::string payload("a\0b\xff", 4);
    EXPECT_TRUE(VLFile::WriteFile(path, VLByteArray(payload)));
    EXPECT_EQ(readText(path), payload);
    EXPECT_EQ(str(VLFile::ReadFile(toBackslashes(path))), payload);
    EXPECT_EQ(VLFile::GetFileSize(toBackslashes(path)), 4);

    EXPECT_TRUE(VLFile::WriteFile(path, VLByteArray()));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_TRUE(VLFile::ReadFile(path).isEmpty());

    EXPECT_TRUE(VLFile::ReadFile(dir.file("missing")).isEmpty());
    EXPECT_FALSE(VLFile::WriteFile(dir.file("no/such/dir/x"), VLByteArray("x")));
    EXPECT_TRUE(VLFile::IsFileExist(path));
    EXPECT_TRUE(VLFile::IsFileExist(toBackslashes(dir.path())));
    EXPECT_FALSE(VLFile::IsFileExist(dir.file("missing")));
    EXPECT_FALSE(VLFile::IsFileExist(""));
    EXPECT_EQ(VLFile::GetFileSize(dir.path()), 0);
    EXPECT_EQ(VLFile::GetFileSize(dir.file("missing")), 0);

    // Sizes beyond 32 bits (a sparse file costs no space).
    const std::string big = dir.file("big.bin");
    writeText(big, "");
    ASSERT_TRUE(vltest::setFileSize(big, 5ULL << 30));
    EXPECT_EQ(VLFile::GetFileSize(big), 5LL << 30);
    VLFile f;
    ASSERT_TRUE(f.Open(big, VLFile::OPEN_READ));
    EXPECT_EQ(f.GetSize(), 5LL << 30);
    EXPECT_TRUE(f.Seek(-1, VLFile::SEEK_FROM_END));
    EXPECT_EQ(f.GetPos(), (5LL << 30) - 1);
    // Too large for a byte array: empty, not a truncated count.
    EXPECT_TRUE(f.ReadAll().isEmpty());
}

TEST(VLFileStatics, CreateTime)
{
    vltest::TempDir dir;
    const std::int64_t before = std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
    writeText(dir.file("t"), "x");
    const std::int64_t t = VLFile::GetFileCreateTime(toBackslashes(dir.file("t")));
    EXPECT_GE(t, before - 2);
    EXPECT_LE(t, before + 60);
    EXPECT_EQ(VLFile::GetFileCreateTime(dir.file("missing")), 0);
}

TEST(VLFileStatics, RemoveRenameCopy)
{
    vltest::TempDir dir;
    writeText(dir.file("a"), "alpha");
    writeText(dir.file("b"), "beta");
    fs::create_directory(dir.file("d"));

    // Copy never overwrites.
    EXPECT_FALSE(VLFile::Copy(dir.file("a"), dir.file("b")));
    EXPECT_EQ(readText(dir.file("b")), "beta");
    EXPECT_FALSE(VLFile::Copy(dir.file("missing"), dir.file("c")));
    EXPECT_FALSE(fs::exists(dir.file("c")));
    EXPECT_FALSE(VLFile::Copy(dir.file("d"), dir.file("c")));
    EXPECT_FALSE(fs::exists(dir.file("c")));
    std::string big(3 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 + (i >> 11));
    writeText(dir.file("big"), big);
    EXPECT_TRUE(VLFile::Copy(toBackslashes(dir.file("big")), toBackslashes(dir.file("d/big2"))));
    EXPECT_EQ(readText(dir.file("d/big2")), big);

    // Rename never replaces.
    EXPECT_FALSE(VLFile::RenameFile(dir.file("a"), dir.file("b")));
    EXPECT_EQ(readText(dir.file("a")), "alpha");
    EXPECT_EQ(readText(dir.file("b")), "beta");
    EXPECT_TRUE(VLFile::RenameFile(toBackslashes(dir.file("a")), toBackslashes(dir.file("d/a2"))));
    EXPECT_FALSE(fs::exists(dir.file("a")));
    EXPECT_EQ(readText(dir.file("d/a2")), "alpha");
    EXPECT_FALSE(VLFile::RenameFile(dir.file("missing"), dir.file("x")));

    EXPECT_FALSE(VLFile::RemoveFile(dir.file("d")));
    EXPECT_TRUE(fs::exists(dir.file("d")));
    EXPECT_TRUE(VLFile::RemoveFile(toBackslashes(dir.file("d")), "a2"));
    EXPECT_FALSE(fs::exists(dir.file("d/a2")));
    EXPECT_TRUE(VLFile::RemoveFile(dir.file("b")));
    EXPECT_FALSE(VLFile::RemoveFile(dir.file("b")));
}

TEST(VLFileStatics, FileMd5)
{
    vltest::TempDir dir;
    std::string out = "unchanged";
    EXPECT_EQ(VLFile::GetFileMd5(dir.file("missing"), out), -1);
    EXPECT_EQ(out, "unchanged");
    writeText(dir.file("e"), "");
    EXPECT_EQ(VLFile::GetFileMd5(dir.file("e"), out), 0);
    EXPECT_EQ(out, "d41d8cd98f00b204e9800998ecf8427e");
    writeText(dir.file("abc"), "abc");
    EXPECT_EQ(VLFile::GetFileMd5(toBackslashes(dir.file("abc")), out), 0);
    EXPECT_EQ(out, "900150983cd24fb0d6963f7d28e17f72");
    // More than one 1 MiB chunk: 1,500,000 times 'a' (digest from an independent tool).
    writeText(dir.file("big"), std::string(1500000, 'a'));
    EXPECT_EQ(VLFile::GetFileMd5(dir.file("big"), out), 0);
    EXPECT_EQ(out, "de903a5a2a7df6cef1817c455d413359");
}

TEST(VLFilePaths, StringHelpers)
{
    EXPECT_EQ(VLFile::GetFileName("C:\\dir/file.txt"), "file.txt");
    EXPECT_EQ(VLFile::GetFilePath("C:\\dir/file.txt"), "C:\\dir/");
    EXPECT_EQ(VLFile::getBaseName("C:\\dir/file.txt"), "file");
    EXPECT_EQ(VLFile::GetFileName("plain"), "plain");
    EXPECT_EQ(VLFile::GetFileName(""), "");
    EXPECT_EQ(VLFile::GetFileName("dir\\"), "");
    EXPECT_EQ(VLFile::GetFilePath("plain"), "");
    EXPECT_EQ(VLFile::getBaseName("a.b/archive.tar.gz"), "archive.tar");
    EXPECT_EQ(VLFile::getBaseName("a.b/noext"), "noext");
    EXPECT_EQ(VLFile::getFileSuffix("archive.tar.gz"), "gz");
    EXPECT_EQ(VLFile::getFileSuffix("README"), "README");
    EXPECT_EQ(VLFile::getFileSuffix("dir.d/file"), "d/file");

    EXPECT_EQ(VLFile::AddBackslashAtend("a/b"), "a\\b\\");
    EXPECT_EQ(VLFile::AddBackslashAtend("a\\b\\"), "a\\b\\");
    EXPECT_EQ(VLFile::AddBackslashAtend(""), "\\");
    EXPECT_EQ(VLFile::AddBackslashAtBegin("a/b"), "\\a\\b");
    EXPECT_EQ(VLFile::AddBackslashAtBegin("/a"), "\\a");
    EXPECT_EQ(VLFile::RmBackslashAtBegin("\\\\server"), "\\server");
    EXPECT_EQ(VLFile::RmBackslashAtBegin("//x/"), "\\x\\");
    EXPECT_EQ(VLFile::RmBackslashAtend("a/b//"), "a\\b\\");
    EXPECT_EQ(VLFile::RmBackslashAtend(""), "");

    EXPECT_EQ(VLFile::FileNameIllegalCharDeal("a:b*c?.txt"), "a-b-c?.txt");
    EXPECT_EQ(VLFile::FileNameIllegalCharDeal("\\/:*'<>|\r\n\"?ok"), "----------\"?ok");

    std::string p = "a/b\\c/";
    CorrectPathFormat(p);
    EXPECT_EQ(p, "a\\b\\c\\");

    struct {
        const char* text;
        bool local;
    } loc[] = {{"https://example.com/x", false}, {"file:x", false}, {"C:\\x", true}, {"./x", true},
               {"x", true},                      {"/abs/p", true},  {"", true},      {".:", true}};
    for (const auto& c : loc)
        EXPECT_EQ(IsLocFile(c.text), c.local) << c.text;
}

TEST(VLFilePaths, AbsPath)
{
    const std::string cwd = fs::current_path().string();
#ifdef _WIN32
    // A rooted path takes the current drive; either separator may come back.
    auto slashes = [](std::string s) {
        std::replace(s.begin(), s.end(), '\\', '/');
        return s;
    };
    const std::string drive = cwd.substr(0, 2);
    EXPECT_EQ(slashes(AbsPath("a/../b")), slashes(cwd) + "/b");
    EXPECT_EQ(slashes(AbsPath("\\tmp\\x\\.\\y\\..\\z")), drive + "/tmp/x/z");
    EXPECT_EQ(slashes(AbsPath("/..")), drive + "/");
#else
    EXPECT_EQ(AbsPath("a/../b"), (cwd == "/" ? "" : cwd) + "/b");
    EXPECT_EQ(AbsPath("\\tmp\\x\\.\\y\\..\\z"), "/tmp/x/z");
    EXPECT_EQ(AbsPath("/.."), "/");
#endif
    EXPECT_EQ(AbsPath("/" + std::string(300, 'a')), "");
}

TEST(VLFileDirs, MakeCreateRemove)
{
    vltest::TempDir dir;
    EXPECT_TRUE(MakePath(""));
    EXPECT_TRUE(MakePath(toBackslashes(dir.file("x/y/z")) + "\\"));
    EXPECT_TRUE(fs::is_directory(dir.file("x/y/z")));
    EXPECT_TRUE(MakePath(dir.file("x/y/z")));
    writeText(dir.file("file"), "f");
    EXPECT_FALSE(MakePath(dir.file("file")));
    EXPECT_FALSE(MakePath(dir.file("file/sub")));

    EXPECT_FALSE(CreateDir(dir.file("p/q")));
    EXPECT_TRUE(CreateDir(toBackslashes(dir.file("p"))));
    EXPECT_FALSE(CreateDir(dir.file("p")));
    EXPECT_TRUE(CreateDir(dir.file("p/q")));
    EXPECT_FALSE(RemoveDir(dir.file("p")));
    EXPECT_TRUE(RemoveDir(toBackslashes(dir.file("p/q"))));
    EXPECT_TRUE(RemoveDir(dir.file("p")));
    EXPECT_FALSE(fs::exists(dir.file("p")));
}

TEST(VLFileDirs, EntryInfoListFilters)
{
    vltest::TempDir dir;
    const std::string root = dir.file("list");
    fs::create_directories(root + "/sub");
    writeText(root + "/a.txt", "abc");
    writeText(root + "/.hidden", "");
    ASSERT_TRUE(vltest::setFileTime(root + "/a.txt", 1000000000));

    auto names = [](const std::list<SysFileInfo>& l) {
        std::set<std::string> s;
        for (const SysFileInfo& i : l)
            s.insert(i.name);
        return s;
    };
    std::list<SysFileInfo> files, dirs, all;
    EXPECT_TRUE(EntryInfoList(files, root, 1));
    EXPECT_TRUE(EntryInfoList(dirs, toBackslashes(root) + "\\", 2));
    EXPECT_TRUE(EntryInfoList(all, root + "/", 3));
    EXPECT_EQ(names(files), (std::set<std::string>{"a.txt", ".hidden"}));
    EXPECT_EQ(names(dirs), (std::set<std::string>{"sub"}));
    EXPECT_EQ(names(all), (std::set<std::string>{"a.txt", ".hidden", "sub"}));
    for (const SysFileInfo& i : all) {
        EXPECT_EQ(i.path, toBackslashes(root) + "\\");
        EXPECT_EQ(i.type, i.name == "sub" ? 2 : 1);
        if (i.name == "a.txt") {
            EXPECT_EQ(i.size, 3u);
            EXPECT_EQ(i.time, 1000000000);
        }
    }

    // Appends, and adds nothing for a missing directory.
    EXPECT_TRUE(EntryInfoList(files, root, 2));
    EXPECT_EQ(files.size(), 3u);
    EXPECT_EQ(files.back().name, "sub");
    EXPECT_FALSE(EntryInfoList(files, dir.file("missing"), 3));
    EXPECT_EQ(files.size(), 3u);
}

TEST(VLFileDirs, RemovePathStaysInsideTheTree)
{
    vltest::TempDir dir;
    const std::string outside = dir.file("outside");
    fs::create_directories(outside + "/keep");
    writeText(outside + "/keep/file", "precious");
    writeText(outside + "/lone", "precious too");

    const std::string tree = dir.file("tree");
    fs::create_directories(tree + "/a/b/c");
    writeText(tree + "/top.txt", "1");
    writeText(tree + "/a/b/c/deep.txt", "2");
    std::error_code linkError;
    fs::create_directory_symlink(outside, tree + "/a/linkdir", linkError);
#ifdef _WIN32
    if (linkError)
        GTEST_SKIP() << "cannot make symbolic links here (Windows needs a privilege): " << linkError.message();
#endif
    ASSERT_FALSE(linkError) << linkError.message();
    fs::create_symlink(outside + "/lone", tree + "/a/b/linkfile");
    fs::create_symlink(dir.file("nowhere"), tree + "/dangling");

    EXPECT_TRUE(removePath(toBackslashes(tree)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(readText(outside + "/keep/file"), "precious");
    EXPECT_EQ(readText(outside + "/lone"), "precious too");

    EXPECT_FALSE(removePath(tree));
    EXPECT_FALSE(removePath(""));
    // A link given as the tree itself is refused, and its target survives.
    fs::create_directory_symlink(outside, dir.file("toplink"));
    EXPECT_FALSE(removePath(dir.file("toplink")));
    EXPECT_EQ(readText(outside + "/keep/file"), "precious");
}

TEST(VLFileDirs, RemovePathStopsAtFirstFailure)
{
    vltest::TempDir dir;
    const std::string tree = dir.file("t");
    fs::create_directories(tree + "/locked");
    writeText(tree + "/locked/f", "x");
    vltest::UndeletableDir lock(tree + "/locked");
    if (!lock.engaged())
        GTEST_SKIP() << "cannot make a directory refuse deletions here";
    EXPECT_FALSE(removePath(tree));
    EXPECT_TRUE(fs::exists(tree + "/locked/f"));
    EXPECT_FALSE(RemoveDir(tree + "/locked"));
    ASSERT_TRUE(lock.release());
    EXPECT_TRUE(removePath(tree));
    EXPECT_FALSE(fs::exists(tree));
}

TEST(VLFileIo, LargeReadsAtAnyOffsetKeepTheStreamInStep)
{
    vltest::TempDir dir;
    const std::string path = dir.file("large.bin");
    std::string data(300000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 131 + (i >> 9));
    VLFile f;
    ASSERT_TRUE(f.Open(path, VLFile::OPEN_READ | VLFile::OPEN_WRITE | VLFile::OPEN_CREATE));
    ASSERT_EQ(f.WriteData(data.data(), static_cast<int>(data.size())), static_cast<int>(data.size()));
    // Straight after a write, from an odd offset, mixed with small reads.
    ASSERT_TRUE(f.Seek(36, VLFile::SEEK_FROM_BEGIN));
    std::string got(100000, '\0');
    EXPECT_EQ(f.ReadData(&got[0], 3), 3);
    EXPECT_EQ(f.ReadData(&got[3], 99997), 99997);
    EXPECT_EQ(got, data.substr(36, 100000));
    EXPECT_EQ(f.GetPos(), 100036);
    char c = 0;
    EXPECT_EQ(f.ReadData(&c, 1), 1);
    EXPECT_EQ(c, data[100036]);
    EXPECT_EQ(f.WriteData("W", 1), 1);
    data[100037] = 'W';
    std::string rest(250000, '\0');
    EXPECT_EQ(f.ReadData(&rest[0], 250000), static_cast<int>(data.size()) - 100038);
    EXPECT_EQ(rest.substr(0, data.size() - 100038), data.substr(100038));
    EXPECT_TRUE(f.AtEnd());
    f.Close();
    EXPECT_EQ(readText(path), data);
}

TEST(VLFileIo, LargeWritesFollowBufferedOnes)
{
    vltest::TempDir dir;
    const std::string path = dir.file("lw.bin");
    const std::string big(200000, 'b');
    VLFile f;
    ASSERT_TRUE(f.Open(path, VLFile::OPEN_READ | VLFile::OPEN_WRITE | VLFile::OPEN_CREATE));
    EXPECT_EQ(f.WriteData("abc", 3), 3);
    EXPECT_EQ(f.WriteData(big.data(), static_cast<int>(big.size())), static_cast<int>(big.size()));
    EXPECT_EQ(f.GetPos(), 200003);
    EXPECT_EQ(f.WriteData("z", 1), 1);
    EXPECT_EQ(f.GetSize(), 200004);
    // Over the middle, after a read.
    ASSERT_TRUE(f.Seek(1, VLFile::SEEK_FROM_BEGIN));
    char c = 0;
    EXPECT_EQ(f.ReadData(&c, 1), 1);
    const std::string mid(100000, 'm');
    EXPECT_EQ(f.WriteData(mid.data(), static_cast<int>(mid.size())), static_cast<int>(mid.size()));
    f.Close();
    EXPECT_EQ(readText(path), "ab" + mid + big.substr(0, 200000 - 99999) + "z");

    // Appending large blocks still lands at the end; a read-only device refuses.
    ASSERT_TRUE(f.Open(path, VLFile::OPEN_WRITE | VLFile::OPEN_APPEND));
    ASSERT_TRUE(f.Seek(0, VLFile::SEEK_FROM_BEGIN));
    EXPECT_EQ(f.WriteData(mid.data(), static_cast<int>(mid.size())), static_cast<int>(mid.size()));
    EXPECT_EQ(f.GetSize(), 300004);
    ASSERT_TRUE(f.Open(path, VLFile::OPEN_READ));
    EXPECT_EQ(f.WriteData(mid.data(), static_cast<int>(mid.size())), -1);
    f.Close();
    EXPECT_EQ(fs::file_size(path), 300004u);
}
