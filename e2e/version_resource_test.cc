// Reads a program's version resource back the way Explorer's file properties
// do, and checks what it says.
//   version_resource_test PROGRAM.exe "description" version
// PROGRAM.exe lies next to this test.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The expected values, taken from the command line. main fills them before RUN_ALL_TESTS, and the
// fixture and both tests only read them.
std::wstring program;
std::wstring description;
std::wstring version;

// Turns each char into one wchar_t without decoding anything, so the result is right for ASCII
// arguments only.
std::wstring widen(const char* ascii) { return std::wstring(ascii, ascii + std::char_traits<char>::length(ascii)); }

// The + 1 keeps the backslash: C:\\t\\self.exe and a.exe give C:\\t\\a.exe. With no backslash,
// npos + 1 wraps to 0 and the bare name is left.
std::wstring besideThisTest(const std::wstring& name) {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, length);
  return path.substr(0, path.rfind(L'\\') + 1) + name;
}

class VersionResource : public testing::Test {
 protected:
  void SetUp() override {
    const std::wstring path = besideThisTest(program);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    // A fatal failure in SetUp keeps the test body from running, so no test queries an empty
    // block.
    ASSERT_NE(size, 0u) << "no version resource, error " << GetLastError();
    data_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data_.data()));
  }

  // Looks in this one string table only; strings stored under another one read as "(missing)". The
  // length counts the terminator, so refusing 0 also keeps length - 1 from wrapping.
  std::wstring text(const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(data_.data(), key.c_str(), &value, &length) || length == 0) return L"(missing)";
    return std::wstring(static_cast<const wchar_t*>(value), length - 1);  // without its terminator
  }

  // VerQueryValueW hands out pointers into this block, so it must stay unchanged while they are in
  // use; text() returns a copy.
  std::vector<unsigned char> data_;
};

TEST_F(VersionResource, NamesTheProductTheProgramAndTheVersion) {
  EXPECT_EQ(text(L"ProductName"), L"quorvel-password-generator");
  EXPECT_EQ(text(L"ProductVersion"), version);
  EXPECT_EQ(text(L"FileVersion"), version);
  EXPECT_EQ(text(L"FileDescription"), description);
  EXPECT_EQ(text(L"OriginalFilename"), program);
}

TEST_F(VersionResource, FixedPartCarriesTheSameVersion) {
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(data_.data(), L"\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // Each DWORD packs two numbers, the high word first: 0x00010002 and 0x00030000 give "1.2.3". The
  // fourth number is left out here.
  const std::wstring numbers = std::to_wstring(HIWORD(fixed->dwProductVersionMS)) + L"." +
                               std::to_wstring(LOWORD(fixed->dwProductVersionMS)) + L"." +
                               std::to_wstring(HIWORD(fixed->dwProductVersionLS));
  EXPECT_EQ(numbers, version);
  EXPECT_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS);
  EXPECT_EQ(fixed->dwFileVersionLS, fixed->dwProductVersionLS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already taken its own flags out of argv, so 4 means the program name and
  // the three arguments.
  if (argc != 4) {
    fprintf(stderr, "usage: version_resource_test PROGRAM.exe description version\n");
    return 2;
  }
  program = widen(argv[1]);
  description = widen(argv[2]);
  version = widen(argv[3]);
  return RUN_ALL_TESTS();
}
