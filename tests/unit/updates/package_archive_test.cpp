/*
 * Tests extract_package, which unpacks a gzip tar package into a destination folder without the
 * archive's top-level folder. write_archive builds archives entry by entry with libarchive, so
 * tests can include traversal paths, escaping links, hard links and special files. The destination
 * sits inside an outside folder, so an escaping entry would leave an evil file where the test
 * looks for it.
 */
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support.h"
#include "updates/package_archive.h"

namespace orvu::updates {
namespace {

// One archive entry: by default a plain 0644 file. Cases fill the fields by position, so their
// order matters.
struct Entry {
  std::string name;
  mode_t type = AE_IFREG;
  std::string content;
  std::string link;  // symlink target, or hard link target when hardlink is set
  bool hardlink = false;
  mode_t perm = 0644;
};

// Archives are written with libarchive so that hostile entries can be made on purpose.
void write_archive(const std::filesystem::path& path, const std::vector<Entry>& entries,
                   bool gzip = true) {
  archive* a = archive_write_new();
  if (gzip) archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    // Directories always get 0755, whatever perm says.
    archive_entry_set_perm(entry, e.type == AE_IFDIR ? 0755 : e.perm);
    if (e.hardlink) {
      // A hard link is written as a regular entry of size 0 that names its target, so Entry's type
      // is not used for it.
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_hardlink(entry, e.link.c_str());
      archive_entry_set_size(entry, 0);
    } else {
      archive_entry_set_filetype(entry, e.type);
      if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
      archive_entry_set_size(entry,
                             e.type == AE_IFREG ? static_cast<la_int64_t>(e.content.size()) : 0);
    }
    archive_write_header(a, entry);
    // Only regular files that are not hard links carry data.
    if (e.type == AE_IFREG && !e.hardlink)
      archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

class PackageArchive : public ::testing::Test {
 protected:
  TempDir folder = testing::fresh_folder();
  std::filesystem::path archive_file = folder.path / "package.tar.gz";
  std::filesystem::path outside = folder.path / "outside";
  std::filesystem::path destination = folder.path / "outside" / "new";

  // destination is outside/new, so outside exists before extraction and ../evil from destination
  // would land in it.
  void SetUp() override { std::filesystem::create_directories(destination); }

  std::string extract(const std::vector<Entry>& entries, bool gzip = true) {
    write_archive(archive_file, entries, gzip);
    const auto status = extract_package(archive_file, destination);
    return status.ok() ? "" : status.error().message;
  }
};

TEST_F(PackageArchive, ExtractsTheBundleWithoutItsTopLevelFolder) {
  // 3 << 20 is 3145728 bytes.
  const std::string big(3 << 20, 'b');
  // The Orvu.app/ top level is stripped and a ./ inside a name is ignored. A symlink that stays
  // inside the package keeps its relative target, the 0755 file keeps owner execute, and the hard
  // link shares the file of MacOS/orvu.
  ASSERT_EQ(
      extract({{"Orvu.app/", AE_IFDIR},
               {"Orvu.app/Contents/MacOS/orvu", AE_IFREG, "#!/bin/sh\n", "", false, 0755},
               {"Orvu.app/Contents/Resources/big.bin", AE_IFREG, big},
               {"Orvu.app/./Contents/current", AE_IFLNK, "", "Resources/big.bin"},
               {"Orvu.app/Contents/same", AE_IFREG, "", "Orvu.app/Contents/MacOS/orvu", true}}),
      "");
  EXPECT_EQ(testing::read_file(destination / "Contents/Resources/big.bin"), big);
  EXPECT_EQ(std::filesystem::read_symlink(destination / "Contents/current"), "Resources/big.bin");
  EXPECT_EQ(std::filesystem::status(destination / "Contents/MacOS/orvu").permissions() &
                std::filesystem::perms::owner_exec,
            std::filesystem::perms::owner_exec);
  // A link count of 2 shows that same was made as a hard link and not a copy.
  EXPECT_EQ(std::filesystem::hard_link_count(destination / "Contents/same"), 2u);
}

TEST_F(PackageArchive, RefusesEntriesThatLeaveTheFolder) {
  // Each case is one way an entry could reach outside destination, or one kind of entry a package
  // may not hold, paired with the exact message expected.
  const struct {
    const char* name;
    std::vector<Entry> entries;
    const char* error;
  } cases[] = {
      {"traversal",
       {{"Orvu/../../evil", AE_IFREG, "x"}},
       "the package entry \"Orvu/../../evil\" has a \"..\" component, which would leave the "
       "package folder"},
      {"absolute path",
       {{"/tmp/orvu-evil", AE_IFREG, "x"}},
       "the package entry \"/tmp/orvu-evil\" has an absolute path"},
      {"symlink escape",
       {{"Orvu/link", AE_IFLNK, "", "../../evil"}},
       "the package entry \"Orvu/link\" is a link that points outside the package folder"},
      {"absolute symlink",
       {{"Orvu/passwd", AE_IFLNK, "", "/etc/passwd"}},
       "the package entry \"Orvu/passwd\" is a link that points outside the package folder"},
      // "a" is the folder itself, so a/a/a/../../.. climbs three levels above it.
      {"symlink escape through another link",
       {{"Orvu/a", AE_IFLNK, "", "."}, {"Orvu/b", AE_IFLNK, "", "a/a/a/../../../evil"}},
       "the package entry \"Orvu/b\" is a link that points outside the package folder"},
      {"write through a link",
       {{"Orvu/sub/", AE_IFDIR}, {"Orvu/d", AE_IFLNK, "", "sub"}, {"Orvu/d/f", AE_IFREG, "x"}},
       "the package entry \"Orvu/d/f\" would be written through a link"},
      {"hard link escape",
       {{"Orvu/h", AE_IFREG, "", "../../etc/passwd", true}},
       "the package entry \"Orvu/h\" is a hard link that points outside the package folder"},
      {"hard link to nothing extracted",
       {{"Orvu/h", AE_IFREG, "", "Orvu/missing", true}},
       "the package entry \"Orvu/h\" is a hard link to something that is not a file of the "
       "package"},
      {"FIFO",
       {{"Orvu/fifo", AE_IFIFO}},
       "the package entry \"Orvu/fifo\" is a device, FIFO or socket, which a package may not hold"},
      {"device",
       {{"Orvu/null", AE_IFCHR}},
       "the package entry \"Orvu/null\" is a device, FIFO or socket, which a package may not hold"},
      {"file beside the top-level folder",
       {{"README", AE_IFREG, "x"}},
       "the package entry \"README\" lies outside the package's top-level folder"},
  };
  for (const auto& c : cases) {
    // Destination is recreated for each case, so files from one case cannot affect the next.
    std::filesystem::remove_all(destination);
    std::filesystem::create_directories(destination);
    EXPECT_EQ(extract(c.entries), c.error) << c.name;
    // Checks both places an escaping evil could land: outside, one level up, and the temporary
    // folder, two levels up.
    EXPECT_FALSE(std::filesystem::exists(outside / "evil")) << c.name;
    EXPECT_FALSE(std::filesystem::exists(folder.path / "evil")) << c.name;
  }
}

TEST_F(PackageArchive, FailsOnTruncatedOrUncompressedArchives) {
  std::string noise(200000, '\0');
  // A repeating byte pattern of period 251 fills the entry; keeping half of the compressed file
  // then cuts the archive short.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919) % 251);
  write_archive(archive_file, {{"Orvu/a", AE_IFREG, noise}});
  const std::string whole = testing::read_file(archive_file);
  testing::write_file(archive_file, whole.substr(0, whole.size() / 2));
  const auto truncated = extract_package(archive_file, destination);
  ASSERT_FALSE(truncated.ok());
  // For truncation any nonempty message is accepted.
  EXPECT_NE(truncated.error().message, "");

  // With gzip off the archive is plain tar, which is refused with its own message.
  EXPECT_EQ(extract({{"Orvu/a", AE_IFREG, "x"}}, false),
            "the package is not a gzip-compressed tar archive");
}

}  // namespace
}  // namespace orvu::updates
