// The resources of verdalo.exe read back through Windows' own functions: the version information
// (GetFileVersionInfoW, VerQueryValueW), the application manifest and the icon group.
// VERDALO_EXE names the exe.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/wide.h"
#include "verdalo_version.h"

namespace {

using verdalo::base::utf8OfWide;
using verdalo::base::wideOfUtf8;

std::wstring exePath() {
  const char* p = std::getenv("VERDALO_EXE");
  return p ? wideOfUtf8(p) : L"";
}

/// The exe's whole version resource, or empty.
std::vector<char> versionBlock() {
  const std::wstring exe = exePath();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  std::vector<char> block(size);
  if (size == 0 || !GetFileVersionInfoW(exe.c_str(), 0, size, block.data())) block.clear();
  return block;
}

/// One string of the U.S. English, Unicode table; "(none)" when missing.
std::string versionString(std::vector<char>& block, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (block.empty() || !VerQueryValueW(block.data(), key.c_str(), &value, &length) || length == 0) {
    return "(none)";
  }
  return utf8OfWide(static_cast<const wchar_t*>(value));
}

/// The bytes of one resource of the exe, loaded as data only; empty when missing.
std::string resourceBytes(LPCWSTR type, LPCWSTR name) {
  HMODULE exe = LoadLibraryExW(exePath().c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!exe) return "";
  std::string out;
  if (HRSRC res = FindResourceW(exe, name, type)) {
    if (HGLOBAL loaded = LoadResource(exe, res)) {
      out.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(exe, res));
    }
  }
  FreeLibrary(exe);
  return out;
}

TEST(ExeResources, VersionStrings) {
  ASSERT_FALSE(exePath().empty()) << "VERDALO_EXE is not set";
  auto block = versionBlock();
  ASSERT_FALSE(block.empty()) << "no version resource";
  // [name, value]
  const std::pair<const wchar_t*, std::string> kStrings[] = {
      {L"ProductName", "Verdalo"},
      {L"FileDescription", "Verdalo: phone as trackpad and keyboard"},
      {L"FileVersion", VERDALO_VERSION},
      {L"ProductVersion", VERDALO_VERSION},
      {L"OriginalFilename", "verdalo.exe"},
      {L"LegalCopyright", VERDALO_COPYRIGHT},
  };
  for (const auto& [name, want] : kStrings) {
    EXPECT_EQ(versionString(block, name), want) << utf8OfWide(name);
  }
}

TEST(ExeResources, FixedVersionNumbers) {
  auto block = versionBlock();
  ASSERT_FALSE(block.empty()) << "no version resource";
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_GE(length, sizeof *fixed);
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(VERDALO_VERSION_MINOR, VERDALO_VERSION_MAJOR));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, VERDALO_VERSION_PATCH));
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST(ExeResources, Manifest) {
  const std::string manifest = resourceBytes(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));  // RT_MANIFEST
  ASSERT_FALSE(manifest.empty()) << "no application manifest (RT_MANIFEST 1)";
  const char* kPresent[] = {
      R"(level="asInvoker")",
      "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
      "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // Windows 8
      "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // Windows 8.1
      "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
      ">UTF-8</activeCodePage>",
      ">true</longPathAware>",
  };
  for (const char* text : kPresent) EXPECT_NE(manifest.find(text), std::string::npos) << text;
  // Pointer positions are those of a DPI-unaware process.
  EXPECT_EQ(manifest.find("dpiAware"), std::string::npos);
}

TEST(ExeResources, IconGroup) {
  const std::string group = resourceBytes(MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(1));  // RT_GROUP_ICON
  ASSERT_GE(group.size(), 6u) << "no icon group 1";
  // GRPICONDIR: reserved, type 1, count, then 14-byte entries whose first byte is the width.
  const auto* bytes = reinterpret_cast<const unsigned char*>(group.data());
  const int count = bytes[4] | bytes[5] << 8;
  ASSERT_EQ(group.size(), 6u + 14u * count);
  std::vector<int> widths;
  for (int i = 0; i < count; ++i) widths.push_back(bytes[6 + 14 * i] == 0 ? 256 : bytes[6 + 14 * i]);
  EXPECT_EQ(widths, (std::vector<int>{16, 24, 32, 48, 64, 256}));
}

}  // namespace
