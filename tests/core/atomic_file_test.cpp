#include "base/atomic_file.h"
#include "base/error.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quillet {
namespace {

using testing::read_bytes;
using testing::TempDir;

mode_t mode_of(const std::filesystem::path& file) {
    struct stat st {};
    EXPECT_EQ(::lstat(file.c_str(), &st), 0) << file;
    return st.st_mode;
}

std::size_t entries(const std::filesystem::path& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}

std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(ReplaceFile, KeepsThePermissionBitsOfTheFileItReplaces) {
    TempDir dir;
    for (const mode_t mode : {0600, 0640, 0664, 0755}) {
        SCOPED_TRACE(mode);
        const auto file = dir.write("list.txt", "old");
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        ReplaceFile(dir.path(), "list.txt", "new");
        EXPECT_EQ(read_bytes(file), "new");
        EXPECT_EQ(mode_of(file) & 07777, mode);
    }
    EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(ReplaceFile, ANewFileGetsTheUmasksModeAndTheUmaskStays) {
    TempDir dir;
    const mode_t old = ::umask(027);
    ReplaceFile(dir.path(), "fresh.txt", "x");
    const mode_t after = ::umask(old);
    EXPECT_EQ(after, 027u);
    EXPECT_EQ(mode_of(dir / "fresh.txt") & 07777, 0640u);
}

TEST(ReplaceFile, ASymbolicLinkIsReplacedNotFollowed) {
    TempDir outside;
    TempDir dir;
    const auto target = outside.write("precious.txt", "keep me");
    std::filesystem::create_symlink(target, dir / "list.txt");
    ReplaceFile(dir.path(), "list.txt", "list");
    EXPECT_FALSE(S_ISLNK(mode_of(dir / "list.txt")));
    EXPECT_EQ(read_bytes(dir / "list.txt"), "list");
    EXPECT_EQ(read_bytes(target), "keep me");
}

TEST(ReplaceFile, AReadOnlyFileIsRefusedAndStaysAsItWas) {
    TempDir dir;
    const auto file = dir.write("list.txt", "old");
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    try {
        ReplaceFile(dir.path(), "list.txt", "new");
        FAIL() << "replaced a read-only file";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot create file \"" + file.string() + "\". Permission denied");
    }
    EXPECT_EQ(read_bytes(file), "old");
    EXPECT_EQ(mode_of(file) & 07777, 0444u);
    EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(ReplaceFile, ANameAsLongAsTheFolderAllowsIsWritten) {
    TempDir dir;
    // 255 bytes is the longest name; a multi-byte character at the cut too.
    for (const std::string& name :
         {"BB-" + std::string(243, 'a') + ".txt", "BB-" + std::string(248, 'b') + ".txt",
          "url-" + repeat("\u0416", 120) + ".txt", std::string("BB-.txt")}) {
        SCOPED_TRACE(name.size());
        ReplaceFile(dir.path(), name, "x");
        EXPECT_EQ(read_bytes(dir / name), "x");
    }
    EXPECT_EQ(entries(dir.path()), 4u);
}

} // namespace
} // namespace quillet
