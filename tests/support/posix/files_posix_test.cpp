// What only a POSIX file system shows of the file seam: modes, links and FIFOs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support/files.h"
#include "support/folder.h"

namespace velmo::files {
namespace {

using velmo::testing::Folder;

// The link's target does not exist, so a create that followed the link would succeed and make
// "nowhere". The link itself has to count as something already there.
TEST(NewFile, IsNotCreatedThroughADanglingLink) {
  Folder folder;
  std::filesystem::create_symlink(folder.path() / "nowhere", folder.path() / "dangling");
  const auto file = NewFile::create(folder.path() / "dangling", NewFileKind::temporary);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().kind, FileErrorKind::already_exists);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "nowhere"));
}

TEST(NewFile, KindDecidesWhoMayReadAndRunIt) {
  Folder folder;
  // umask can only be read by setting it, so the old value is put back at once; it applies to the
  // whole process.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct Case {
    NewFileKind kind;
    mode_t mode;
  };
  for (const Case test : {Case{NewFileKind::temporary, 0600}, Case{NewFileKind::program, 0700}}) {
    SCOPED_TRACE(test.mode);
    // The name is the mode in decimal, 384 for 0600 and 448 for 0700, so the two files differ.
    const auto path = folder.path() / std::to_string(test.mode);
    auto file = NewFile::create(path, test.kind);
    ASSERT_TRUE(file);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The process mask may remove rights: 0177 would turn 0700 into 0600.
    EXPECT_EQ(status.st_mode & 07777, test.mode & ~mask);
  }
}

TEST(ReadRegularFile, RefusesALinkAndAFifoWithoutWaiting) {
  Folder folder;
  const auto& at = folder.path();
  // The link leads to a readable file, so its refusal is due to the link alone.
  std::ofstream(at / "plain") << "content";
  std::filesystem::create_symlink(at / "plain", at / "link");
  ASSERT_EQ(::mkfifo((at / "fifo").c_str(), 0600), 0);  // opening it to read would wait for a writer
  for (const char* name : {"link", "fifo"}) {
    SCOPED_TRACE(name);
    const auto read = read_regular_file(at / name, 1000);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, FileErrorKind::not_a_regular_file);
  }
}

}  // namespace
}  // namespace velmo::files
