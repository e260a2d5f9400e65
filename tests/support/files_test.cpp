/*
 * Exercises the file functions on a real file system: creating, writing, moving into place,
 * deleting and reading within a limit. NewFile and TemporaryFile are used in the same order:
 * create, write_all, flush_to_disk where wanted, then replace, which moves the file to its target.
 * They differ when dropped unmoved, as a TemporaryFile then deletes its file. Each test works in
 * its own Folder, so fixed file names cannot clash between tests.
 */
#include "support/files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/folder.h"
#include "support/temporary_file.h"

namespace velmo::files {
namespace {

using velmo::testing::Folder;

// Views the text without copying it, so the text has to outlive the span. A temporary string in
// the same call expression lives long enough.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A file that cannot be opened reads as an empty string, so comparing with non-empty content also
// proves that the file exists.
std::string content_of(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_text(const std::filesystem::path& path, std::string_view text) {
  // The stream is a temporary, so the file is written out and closed when this statement ends.
  std::ofstream(path, std::ios::binary) << text;
}

TEST(NewFile, IsCreatedOnlyWhereNothingIs) {
  Folder folder;
  write_text(folder.path() / "taken", "old");
  std::filesystem::create_directory(folder.path() / "folder");
  for (const char* name : {"taken", "folder"}) {
    SCOPED_TRACE(name);
    const auto file = NewFile::create(folder.path() / name, NewFileKind::temporary);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().kind, FileErrorKind::already_exists);
  }
  // The refused create must not have truncated the file that was there.
  EXPECT_EQ(content_of(folder.path() / "taken"), "old");

  const auto missing = NewFile::create(folder.path() / "no-such-folder" / "file", NewFileKind::temporary);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, FileErrorKind::not_found);
}

TEST(NewFile, ReplacesItsTargetWholeAndKeepsItsPathWhenItCannot) {
  Folder folder;
  const auto target = folder.path() / "pending";
  write_text(target, "old");

  auto file = NewFile::create(folder.path() / ".tmpABCDEF", NewFileKind::temporary);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write_all(bytes_of("new ")));
  // A second write continues after the first: 4 + 1,048,576 bytes are expected in the target.
  ASSERT_TRUE(file->write_all(bytes_of(std::string(1 << 20, 'x'))));
  ASSERT_TRUE(file->flush_to_disk());
  // Success closes the file and makes path() name the target, which the next two checks confirm.
  ASSERT_TRUE(file->replace(target));
  EXPECT_FALSE(file->is_open());
  EXPECT_EQ(file->path(), target);
  EXPECT_EQ(content_of(target), "new " + std::string(1 << 20, 'x'));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / ".tmpABCDEF"));

  // A folder in the way: the rename fails and the new file stays where it was.
  std::filesystem::create_directory(folder.path() / "in-the-way");
  write_text(folder.path() / "in-the-way" / "child", "c");
  auto blocked = NewFile::create(folder.path() / ".tmpGHIJKL", NewFileKind::temporary);
  ASSERT_TRUE(blocked);
  ASSERT_TRUE(blocked->write_all(bytes_of("data")));
  const auto replaced = blocked->replace(folder.path() / "in-the-way");
  ASSERT_FALSE(replaced);
  EXPECT_FALSE(replaced.error().text.empty());
  // After a failed replace, path() still names the file that holds the data, so the caller can
  // find it.
  EXPECT_EQ(blocked->path(), folder.path() / ".tmpGHIJKL");
  EXPECT_EQ(content_of(folder.path() / ".tmpGHIJKL"), "data");
}

TEST(TemporaryFile, IsDeletedUnlessItWasMovedIntoPlace) {
  Folder folder;
  {
    auto dropped = TemporaryFile::create(folder.path() / ".tmp000001");
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(dropped->write_all(bytes_of("half")));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / ".tmp000001"));
  }
  EXPECT_FALSE(std::filesystem::exists(folder.path() / ".tmp000001"));
  {
    auto kept = TemporaryFile::create(folder.path() / ".tmp000002");
    ASSERT_TRUE(kept);
    ASSERT_TRUE(kept->write_all(bytes_of("whole")));
    // Once moved, the file is no longer the object's to delete: "pending" has to survive the end
    // of this scope.
    ASSERT_TRUE(kept->replace(folder.path() / "pending"));
  }
  EXPECT_EQ(content_of(folder.path() / "pending"), "whole");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / ".tmp000002"));
}

TEST(DeleteFile, RemovesAFileAndSaysWhenNothingIsThere) {
  Folder folder;
  write_text(folder.path() / "file", "x");
  EXPECT_TRUE(delete_file(folder.path() / "file"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "file"));
  // Deleting a missing file is reported as not_found rather than passed over as success.
  const auto again = delete_file(folder.path() / "file");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, FileErrorKind::not_found);
}

TEST(ReadRegularFile, ReadsOnlyAPlainFileWithinItsLimit) {
  Folder folder;
  const auto& at = folder.path();
  write_text(at / "plain", "0123456789");
  write_text(at / "empty", "");
  std::filesystem::create_directory(at / "folder");

  struct Case {
    std::string name;
    std::uint64_t limit;
    std::optional<std::string> content;  // nullopt: fails with `kind`
    FileErrorKind kind = FileErrorKind::other;
  };
  // The limit is inclusive: the ten-byte file is read with a limit of 10 and refused with 9, and
  // an empty file fits a limit of 0.
  const Case cases[] = {
      {"plain", 10, "0123456789"},
      {"plain", 1000, "0123456789"},
      {"plain", 9, std::nullopt, FileErrorKind::too_large},
      {"empty", 0, ""},
      {"folder", 1000, std::nullopt, FileErrorKind::not_a_regular_file},
      {"missing", 1000, std::nullopt, FileErrorKind::not_found},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name + " within " + std::to_string(test.limit));
    const auto read = read_regular_file(at / test.name, test.limit);
    // Tests whether content is expected at all, so the empty file, whose content is "", still
    // takes the success branch.
    if (test.content) {
      ASSERT_TRUE(read) << read.error().text;
      EXPECT_EQ(std::string(read->begin(), read->end()), *test.content);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().kind, test.kind);
    }
  }
}

TEST(Files, TakePathsWithAnyCharactersAsTheyAre) {
  Folder folder;
  // The u8 literal makes the path convert from UTF-8 whatever the native narrow encoding is.
  const auto path = folder.path() / std::filesystem::path(u8"dossier é 日本 & space %") / "pending";
  std::filesystem::create_directories(path.parent_path());
  auto file = TemporaryFile::create(path.parent_path() / ".tmpUNICOD");
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write_all(bytes_of("content")));
  ASSERT_TRUE(file->flush_to_disk());
  ASSERT_TRUE(file->replace(path));
  flush_directory(path.parent_path());
  const auto read = read_regular_file(path, 100);
  ASSERT_TRUE(read);
  EXPECT_EQ(std::string(read->begin(), read->end()), "content");
  EXPECT_TRUE(delete_file(path));
}

}  // namespace
}  // namespace velmo::files
