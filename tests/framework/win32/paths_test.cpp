#include "framework/paths.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include "support/win32/com_ptr.h"

namespace velmo::framework {
namespace {

TEST(LocalDataDir, IsTheLocalApplicationDataFolderJoinedWithTheIdentifier) {
  PWSTR raw = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw)));
  velmo::win32::CoTaskMemPtr<wchar_t> folder(raw);
  auto directory = local_data_dir("com.velmo.desktop");
  ASSERT_TRUE(directory.has_value());
  EXPECT_EQ(*directory, std::filesystem::path(folder.get()) / L"com.velmo.desktop");
  EXPECT_TRUE(directory->is_absolute());
}

TEST(LocalDataDir, RefusesIdentifiersThatAreNoFolderName) {
  // Each of these would name the folder itself, its parent, a nested path or a place on a drive.
  for (const char* identifier : {"", ".", "..", "a/b", "a\\b", "C:x", "..\\up"}) {
    SCOPED_TRACE(identifier);
    EXPECT_FALSE(local_data_dir(identifier).has_value());
  }
}

}  // namespace
}  // namespace velmo::framework
