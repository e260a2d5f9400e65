#include "support/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/temporary_file.h"

namespace velmo::files {
namespace {

class Folder {
 public:
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmo-files-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string content_of(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void write_text(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(NewFile, IsCreatedOnlyWhereNothingIsNotEvenADanglingLink) {
  Folder folder;
  write_text(folder.path() / "taken", "old");
  std::filesystem::create_symlink(folder.path() / "nowhere", folder.path() / "dangling");
  std::filesystem::create_directory(folder.path() / "folder");
  for (const char* name : {"taken", "dangling", "folder"}) {
    SCOPED_TRACE(name);
    const auto file = NewFile::create(folder.path() / name, NewFileKind::temporary);
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().kind, FileErrorKind::already_exists);
  }
  EXPECT_EQ(content_of(folder.path() / "taken"), "old");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "nowhere"));

  const auto missing = NewFile::create(folder.path() / "no-such-folder" / "file", NewFileKind::temporary);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, FileErrorKind::not_found);
}

TEST(NewFile, KindDecidesWhoMayReadAndRunIt) {
  Folder folder;
  struct Case {
    NewFileKind kind;
    mode_t mode;
  };
  for (const Case test : {Case{NewFileKind::temporary, 0600}, Case{NewFileKind::program, 0700}}) {
    SCOPED_TRACE(test.mode);
    const auto path = folder.path() / std::to_string(test.mode);
    auto file = NewFile::create(path, test.kind);
    ASSERT_TRUE(file);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(
        status.st_mode & 07777, test.mode & ~[] {
          const mode_t mask = ::umask(0);
          ::umask(mask);
          return mask;
        }());
  }
}

TEST(NewFile, ReplacesItsTargetWholeAndKeepsItsPathWhenItCannot) {
  Folder folder;
  const auto target = folder.path() / "pending";
  write_text(target, "old");
  // A reader of the old file keeps reading it whole: the target is swapped, not rewritten.
  std::ifstream reader(target, std::ios::binary);

  auto file = NewFile::create(folder.path() / ".tmpABCDEF", NewFileKind::temporary);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write_all(bytes_of("new ")));
  ASSERT_TRUE(file->write_all(bytes_of(std::string(1 << 20, 'x'))));
  ASSERT_TRUE(file->flush_to_disk());
  ASSERT_TRUE(file->replace(target));
  EXPECT_FALSE(file->is_open());
  EXPECT_EQ(file->path(), target);
  EXPECT_EQ(content_of(target), "new " + std::string(1 << 20, 'x'));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / ".tmpABCDEF"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), std::istreambuf_iterator<char>()), "old");

  // A folder in the way: the rename fails and the new file stays where it was.
  std::filesystem::create_directory(folder.path() / "in-the-way");
  write_text(folder.path() / "in-the-way" / "child", "c");
  auto blocked = NewFile::create(folder.path() / ".tmpGHIJKL", NewFileKind::temporary);
  ASSERT_TRUE(blocked);
  ASSERT_TRUE(blocked->write_all(bytes_of("data")));
  const auto replaced = blocked->replace(folder.path() / "in-the-way");
  ASSERT_FALSE(replaced);
  EXPECT_FALSE(replaced.error().text.empty());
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
  const auto again = delete_file(folder.path() / "file");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, FileErrorKind::not_found);
}

TEST(ReadRegularFile, ReadsOnlyAPlainFileWithinItsLimitWithoutWaiting) {
  Folder folder;
  const auto& at = folder.path();
  write_text(at / "plain", "0123456789");
  write_text(at / "empty", "");
  std::filesystem::create_symlink(at / "plain", at / "link");
  std::filesystem::create_directory(at / "folder");
  ASSERT_EQ(::mkfifo((at / "fifo").c_str(), 0600), 0);  // opening it to read would wait for a writer

  struct Case {
    std::string name;
    std::uint64_t limit;
    std::optional<std::string> content;  // nullopt: fails with `kind`
    FileErrorKind kind = FileErrorKind::other;
  };
  const Case cases[] = {
      {"plain", 10, "0123456789"},
      {"plain", 1000, "0123456789"},
      {"plain", 9, std::nullopt, FileErrorKind::too_large},
      {"empty", 0, ""},
      {"link", 1000, std::nullopt, FileErrorKind::not_a_regular_file},
      {"folder", 1000, std::nullopt, FileErrorKind::not_a_regular_file},
      {"fifo", 1000, std::nullopt, FileErrorKind::not_a_regular_file},
      {"missing", 1000, std::nullopt, FileErrorKind::not_found},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name + " within " + std::to_string(test.limit));
    const auto read = read_regular_file(at / test.name, test.limit);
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
  const auto path = folder.path() / std::filesystem::path(u8"dossier é 日本 \\ quote\" & space") / "pending";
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
