// Directories: joining, the program's folder, creation, recursive removal
// that never follows a symbolic link, and listings that tell real
// subdirectories from everything else.
#include <gtest/gtest.h>

#include "temp_dir.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "nox_dir.h"
#include "nox_list.h"
#include "nox_string.h"

namespace {

// Owns a nox_string for one test. text() copies length bytes rather than relying on a terminator,
// and gives "" while no text is held.
struct String {
    nox_string s;
    String() { nox_string_init(&s); }
    explicit String(const char *text) : String() { nox_string_copy(&s, text, -1); }
    ~String() { nox_string_term(&s); }
    std::string text() const { return s.text ? std::string(s.text, s.length) : ""; }
};

// Owns a nox_list. own_pool goes to nox_list_init, and a list made with 0 is shown later to
// receive no entries from the directory listings.
struct List {
    nox_list l;
    explicit List(int32_t own_pool = 1) { nox_list_init(&l, own_pool); }
    ~List() { nox_list_term(&l); }
    // The texts in list order.
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (nox_list_pos pos = nox_list_get_head_position(&l); pos;) {
            const char *text = nox_list_get_next(&l, &pos);
            out.push_back(text ? text : "<none>");
        }
        return out;
    }
    // Sorting removes any dependence on the order in which the directory yields its entries.
    std::vector<std::string> sorted() const
    {
        std::vector<std::string> out = texts();
        std::sort(out.begin(), out.end());
        return out;
    }
};

bool exists(const std::string &path)
{
    struct stat info;
    // lstat examines a link itself, so a link whose target is gone still counts as existing.
    return lstat(path.c_str(), &info) == 0;
}

void touch(const std::string &path)
{
    // Creates or truncates the file and writes one byte. A failing ASSERT here returns only from
    // this helper, not from the calling test.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(1, write(fd, "x", 1));
    close(fd);
}

void make_dir(const std::string &path)
{
    ASSERT_EQ(0, mkdir(path.c_str(), 0755)) << path;
}

void make_link(const std::string &target, const std::string &link)
{
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str())) << link;
}

} // namespace

struct MergeCase {
    const char *directory;
    const char *name;
    const char *expected;
};

TEST(DirMerge, JoinsWithOneSeparatorAndExaminesNothing)
{
    // Merge puts one '/' between directory and name without consulting the filesystem. An empty or
    // null name leaves the directory alone, and an empty or null directory still leaves the
    // leading '/'. Each case starts from a string holding other text, so the result replaces that
    // text instead of extending it.
    const MergeCase cases[] = {
        {"/srv/app", "conf", "/srv/app/conf"},
        {"/srv/app/", "conf", "/srv/app//conf"}, // a trailing separator is kept
        {"relative", "a/b", "relative/a/b"},
        {"", "conf", "/conf"},
        {nullptr, "conf", "/conf"},
        {"/srv/app", "", "/srv/app"},
        {"/srv/app", nullptr, "/srv/app"},
        {"", "", ""},
        {nullptr, nullptr, ""},
    };
    for (const MergeCase &c : cases) {
        // SCOPED_TRACE labels any failure with the two inputs of the case.
        SCOPED_TRACE(testing::Message() << (c.directory ? c.directory : "(null)") << " + "
                                        << (c.name ? c.name : "(null)"));
        String joined("whatever it held before");
        nox_dir_merge(&joined.s, c.directory, c.name);
        EXPECT_EQ(c.expected, joined.text());
    }
}

TEST(DirMerge, PartsMayLieInTheStringItself)
{
    String path("/srv/app");
    // Each call passes text that lives in the destination string itself, and the expected results
    // are the same joins as with separate texts.
    nox_dir_merge(&path.s, path.s.text, "conf");
    EXPECT_EQ("/srv/app/conf", path.text());

    String name("file.txt");
    nox_dir_merge(&name.s, "/data", name.s.text);
    EXPECT_EQ("/data/file.txt", name.text());

    // A null destination is accepted, and nothing is written.
    nox_dir_merge(nullptr, "/a", "b"); // nothing to write into
}

TEST(DirCwd, IsTheFolderOfTheRunningProgramNotTheCurrentDirectory)
{
    TempDir elsewhere;
    // getcwd with a null buffer and size 0 allocates its result, which the free below releases
    // once the working directory is restored.
    char *previous = getcwd(nullptr, 0);
    ASSERT_NE(nullptr, previous);
    // Moving to another directory first shows that the result does not follow the working
    // directory.
    ASSERT_EQ(0, chdir(elsewhere.path().c_str()));

    String folder("stale text");
    nox_dir_cwd(&folder.s);
    ASSERT_EQ(0, chdir(previous));
    free(previous);

    const std::string path = folder.text();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ('/', path.front());
    // The folder starts at the root and has no trailing separator.
    EXPECT_NE('/', path.back());
    EXPECT_NE(elsewhere.path(), path);

    // The folder holds this very program file.
    struct stat program, found;
    // A file named after the program inside the folder must be the same inode on the same device
    // as /proc/self/exe.
    ASSERT_EQ(0, stat("/proc/self/exe", &program));
    ASSERT_EQ(0, stat((path + "/" + program_invocation_short_name).c_str(), &found));
    EXPECT_EQ(program.st_ino, found.st_ino);
    EXPECT_EQ(program.st_dev, found.st_dev);

    nox_dir_cwd(nullptr);
}

TEST(DirMakeClear, ClearRemovesTheTreeButNothingALinkPointsTo)
{
    TempDir root, outside;
    const std::string top = root.at("top");
    nox_dir_make(root.path().c_str(), "top");
    nox_dir_make(top.c_str(), "sub");
    nox_dir_make(root.at("top/sub").c_str(), "deeper");
    // Make creates one level under an existing parent only. With "missing" absent, neither it nor
    // the child is made.
    nox_dir_make(root.at("missing").c_str(), "child"); // parent absent: nothing
    ASSERT_TRUE(exists(root.at("top/sub/deeper")));
    EXPECT_FALSE(exists(root.at("missing")));

    touch(root.at("top/file.txt"));
    touch(root.at("top/.hidden"));
    touch(root.at("top/sub/deeper/leaf.bin"));
    make_dir(outside.at("kept"));
    touch(outside.at("kept/precious.txt"));
    touch(outside.at("lonely.txt"));
    make_link(outside.at("kept"), root.at("top/sub/to_dir"));
    make_link(outside.at("lonely.txt"), root.at("top/to_file"));
    // This link points at a path that is never created, so it dangles.
    make_link(root.at("gone"), root.at("top/dangling"));

    // Without the flag only an empty directory goes.
    nox_dir_clear(top.c_str(), 0);
    EXPECT_TRUE(exists(root.at("top/sub/deeper/leaf.bin")));
    nox_dir_make(root.path().c_str(), "empty");
    nox_dir_clear(root.at("empty").c_str(), 0);
    EXPECT_FALSE(exists(root.at("empty")));

    // With the flag the whole tree goes, hidden file and all three links included. The targets in
    // the other temporary directory survive, so the links are removed rather than followed.
    nox_dir_clear(top.c_str(), 1);
    EXPECT_FALSE(exists(top));
    EXPECT_TRUE(exists(outside.at("kept/precious.txt")));
    EXPECT_TRUE(exists(outside.at("lonely.txt")));

    // Missing directories and null arguments are harmless.
    nox_dir_clear(root.at("missing").c_str(), 1);
    nox_dir_clear(nullptr, 1);
    nox_dir_make(nullptr, "x");
    EXPECT_TRUE(exists(root.path()));
}

TEST(DirMakeClear, ClearStopsAtWhatCannotBeRemoved)
{
    // Root ignores the permission bits this test relies on.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    TempDir root;
    const std::string top = root.at("top");
    make_dir(top);
    make_dir(top + "/locked");
    touch(top + "/locked/inside.txt");
    touch(top + "/loose.txt");
    // Mode 0555 takes write permission off "locked", so inside.txt cannot be unlinked. Clear
    // removes loose.txt and leaves locked with its content.
    ASSERT_EQ(0, chmod((top + "/locked").c_str(), 0555));

    nox_dir_clear(top.c_str(), 1);
    EXPECT_TRUE(exists(top + "/locked/inside.txt"));
    EXPECT_FALSE(exists(top + "/loose.txt"));
    // Write permission is restored so the tree can be deleted afterwards.
    chmod((top + "/locked").c_str(), 0755);
}

// dlist takes only real directories, hidden ones included. flist takes every other entry,
// including a link to a directory, a link to a file and a dangling link.
TEST(DirList, RealSubdirectoriesApartFromEverythingElse)
{
    TempDir root, outside;
    const std::string dir = root.path();
    make_dir(root.at("alpha"));
    make_dir(root.at(".config"));
    touch(root.at("notes.txt"));
    touch(root.at(".profile"));
    make_link(outside.path(), root.at("link_to_dir"));
    make_link(root.at("notes.txt"), root.at("link_to_file"));
    make_link(root.at("nowhere"), root.at("dangling"));

    List dirs, files;
    nox_list_add_tail(&dirs.l, "kept", -1); // lists are not emptied first
    nox_dir_dlist(dir.c_str(), &dirs.l);
    nox_dir_flist(dir.c_str(), &files.l);
    EXPECT_EQ((std::vector<std::string>{".config", "alpha", "kept"}), dirs.sorted());
    // "kept" staying first shows that dlist adds its entries after the existing ones.
    EXPECT_EQ("kept", dirs.texts().front());
    EXPECT_EQ((std::vector<std::string>{".profile", "dangling", "link_to_dir", "link_to_file",
                                        "notes.txt"}),
              files.sorted());
    // The count of 3 includes the entry added before the listing.
    EXPECT_EQ(3, dirs.l.count);
    EXPECT_EQ(5, files.l.count);

    // A trailing separator on the directory lists the same.
    List again;
    nox_dir_flist((dir + "/").c_str(), &again.l);
    EXPECT_EQ(files.sorted(), again.sorted());
}

TEST(DirList, NothingForMissingDirectoriesFilesOrListsWithoutAPool)
{
    TempDir root;
    touch(root.at("plain.txt"));
    List list;
    nox_dir_dlist(root.at("missing").c_str(), &list.l);
    nox_dir_flist(root.at("missing").c_str(), &list.l);
    // A plain file given as the directory yields nothing, as do a missing path and null arguments.
    nox_dir_flist(root.at("plain.txt").c_str(), &list.l);
    nox_dir_dlist(nullptr, &list.l);
    nox_dir_flist(root.path().c_str(), nullptr);
    EXPECT_EQ(0, list.l.count);

    List no_pool(0);
    // A list made without its own pool gets no entries, even from a directory that holds a file.
    nox_dir_flist(root.path().c_str(), &no_pool.l);
    EXPECT_EQ(0, no_pool.l.count);

    List empty_dir;
    TempDir nothing;
    nox_dir_dlist(nothing.path().c_str(), &empty_dir.l);
    nox_dir_flist(nothing.path().c_str(), &empty_dir.l);
    EXPECT_EQ(0, empty_dir.l.count); // "." and ".." never
}
