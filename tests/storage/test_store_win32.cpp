// Windows only: the registry functions on the system registry and the ini
// functions on the profile functions, checked against the system's own calls.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include <windows.h>

#include <vlcommon/storage/VLIniFile.h>
#include <vlcommon/storage/VLRegistry.h>

#include "VLTestSupport.h"

namespace {

std::wstring wide(const std::string& utf8)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
    return out;
}

// ---- registry ----

class SystemRegistry : public ::testing::Test {
protected:
    // A key of this test's own: test programs run at once share the registry.
    const std::string m_name = std::string("VLCommonTest_") +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string m_key = "HKEY_CURRENT_USER\\Software\\" + m_name;
    const std::wstring m_sub = L"Software\\" + wide(m_name);

    void SetUp() override { RegDeleteTreeW(HKEY_CURRENT_USER, m_sub.c_str()); }
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, m_sub.c_str()); }

    // The value as the registry holds it; false when it is missing.
    bool systemValue(const wchar_t* name, DWORD& type, std::string& data) const
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, m_sub.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return false;
        DWORD size = 0;
        LONG rc = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
        data.assign(size, '\0');
        if (rc == ERROR_SUCCESS && size > 0)
            rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size);
        RegCloseKey(key);
        return rc == ERROR_SUCCESS;
    }
};

TEST_F(SystemRegistry, ValuesAreTheRegistrysOwn)
{
    HKEY key = nullptr;
    ASSERT_EQ(CreateRegKey(m_key + "\\Sub"), 0u);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (m_sub + L"\\Sub").c_str(), 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    RegCloseKey(key);

    // A string: REG_SZ, UTF-16 with its terminator.
    ASSERT_EQ(SetRegKey(m_key + "\\Text", std::string("Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80")), 0u);
    DWORD type = 0;
    std::string data;
    ASSERT_TRUE(systemValue(L"Text", type, data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    const std::wstring text = L"Gr\u00FC\u00DFe \U0001F600";
    EXPECT_EQ(data, std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * 2));
    // A number: REG_DWORD.
    ASSERT_EQ(SetRegKey(m_key + "\\Num", 0x12345678u), 0u);
    ASSERT_TRUE(systemValue(L"Num", type, data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(data, std::string("\x78\x56\x34\x12", 4));

    // Written by the system, read by the library (names without regard to case).
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, m_sub.c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
    const wchar_t by[] = L"by hand \u4E2D";
    ASSERT_EQ(RegSetValueExW(key, L"Hand", 0, REG_SZ, reinterpret_cast<const BYTE*>(by), sizeof by), ERROR_SUCCESS);
    RegCloseKey(key);
    std::string s;
    EXPECT_EQ(GetRegKey(m_key + "\\HAND", s), 0u);
    EXPECT_EQ(s, "by hand \xE4\xB8\xAD");

    EXPECT_EQ(DelRegKey(m_key + "\\Num"), 0u);
    EXPECT_FALSE(systemValue(L"Num", type, data));
    EXPECT_EQ(DelRegKeyTree(m_key), 0u);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, m_sub.c_str(), 0, KEY_QUERY_VALUE, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(SystemRegistry, NoStoreFileAndTheSameCodes)
{
    // The store functions have nothing to set: values stay in the registry.
    SetRegistryUserStore(vltest::TempDir().file("user.db"));
    EXPECT_EQ(GetRegistryUserStore(), "");
    EXPECT_EQ(GetRegistryMachineStore(), "");
    ASSERT_EQ(CreateRegKey(m_key), 0u);
    ASSERT_EQ(SetRegKey(m_key + "\\V", 1u), 0u);
    DWORD type = 0;
    std::string data;
    EXPECT_TRUE(systemValue(L"V", type, data));
    SetRegistryUserStore("");

    unsigned int n = 0;
    // A name that is no UTF-8 would name another key.
    EXPECT_EQ(SetRegKey(m_key + "\\\xC3", 1u), 87u);
    EXPECT_EQ(CreateRegKey(m_key + "\\\xFF" "x"), 87u);
    // Roots the system does not serve hold no keys, as on Linux.
    for (const char* root : {"HKEY_DYN_DATA", "HKEY_PERFORMANCE_DATA", "HKEY_PERFORMANCE_TEXT"})
        EXPECT_EQ(GetRegKey(std::string(root) + "\\Software\\Name", n), 2u) << root;
    // The path rules come before the registry: 161 and 13 as on Linux.
    EXPECT_EQ(GetRegKey("HKEY_CURRENT_USER\\Software\\\\" + m_name + "\\V", n), 161u);
    EXPECT_EQ(GetRegKey("HKEY_CURRENT_USER\\V", n), 13u);
}

TEST_F(SystemRegistry, HardwareKeysAreReadOnlyCopiesOfTheRegistrys)
{
    const std::wstring sub = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
    wchar_t name[256] = {};
    DWORD size = sizeof name;
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, sub.c_str(), L"ProcessorNameString", RRF_RT_REG_SZ, nullptr, name,
                           &size),
              ERROR_SUCCESS);
    const std::string base = "HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
    std::string s;
    ASSERT_EQ(GetRegKey(base + "\\ProcessorNameString", s), 0u);
    EXPECT_EQ(wide(s), name);
    EXPECT_EQ(SetRegKey(base + "\\~MHz", 1u), 5u);
    EXPECT_EQ(DelRegKey(base + "\\~MHz"), 5u);
    EXPECT_EQ(CreateRegKey("HKEY_LOCAL_MACHINE\\HARDWARE\\New"), 5u);
}

// ---- ini files ----

class ProfileFile : public ::testing::Test {
protected:
    vltest::TempDir m_dir;
    std::string m_file = m_dir.file("test.ini");
    std::wstring m_wide = wide(m_file);
    const char* file() const { return m_file.c_str(); }

    std::string systemRead(const std::wstring& section, const std::wstring& key) const
    {
        wchar_t buf[256] = {};
        const DWORD n = GetPrivateProfileStringW(section.c_str(), key.c_str(), L"", buf, 256, m_wide.c_str());
        std::string out(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), nullptr,
                                                                     0, nullptr, nullptr)),
                        '\0');
        WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), &out[0], static_cast<int>(out.size()), nullptr,
                            nullptr);
        return out;
    }
};

TEST_F(ProfileFile, AFileTheProfileFunctionsWroteIsReadBack)
{
    // A new file, as the profile functions make it (ANSI).
    ASSERT_TRUE(WritePrivateProfileStringW(L"App", L"Key", L"Value 1", m_wide.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(L"App", L"Other", L"\"quoted\"", m_wide.c_str()));
    EXPECT_EQ(GetInifileString("app", "KEY", file()), "Value 1");
    std::map<std::string, std::string> out;
    ASSERT_TRUE(GetIniFileSection(file(), "App", out));
    EXPECT_EQ(out, (std::map<std::string, std::string>{{"Key", "Value 1"}, {"Other", "quoted"}}));
    // A UTF-16 file (started with its byte-order mark) keeps every character.
    vltest::writeFile(m_file, "\xFF\xFE");
    ASSERT_TRUE(WritePrivateProfileStringW(L"S\u00E9", L"\u4E2D", L"\U0001F600 ok", m_wide.c_str()));
    EXPECT_EQ(GetInifileString("S\xC3\xA9", "\xE4\xB8\xAD", file()), "\xF0\x9F\x98\x80 ok");
}

TEST_F(ProfileFile, EveryCharacterRoundTripsThroughANewFile)
{
    const std::string value = "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80 \xE4\xB8\xAD";
    ASSERT_TRUE(SetInifileString("S\xC3\xA9", "Schl\xC3\xBCssel", value.c_str(), file()));
    // UTF-16, so that the profile functions keep every character.
    EXPECT_EQ(vltest::readFile(m_file).substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(systemRead(L"S\u00E9", L"Schl\u00FCssel"), value);
    EXPECT_EQ(GetInifileString("S\xC3\xA9", "Schl\xC3\xBCssel", file()), value);
    // Names that are no UTF-8 would name another section or key.
    EXPECT_FALSE(SetInifileString("S", "\xC3", "v", file()));
    EXPECT_FALSE(SetInifileString("\xFF", "k", "v", file()));
}

TEST_F(ProfileFile, AnAnsiFileRefusesWhatItsCodePageCannotHold)
{
    vltest::writeFile(m_file, "[S]\r\nk=1\r\n");
    if (GetACP() != CP_UTF8) {
        // No ANSI code page holds U+1F600: refused, not written as "??".
        EXPECT_FALSE(SetInifileString("S", "k", "\xF0\x9F\x98\x80", file()));
        EXPECT_EQ(vltest::readFile(m_file), "[S]\r\nk=1\r\n");
    }
    ASSERT_TRUE(SetInifileString("S", "k", "2", file()));
    EXPECT_EQ(systemRead(L"S", L"k"), "2");
    EXPECT_EQ(vltest::readFile(m_file).substr(0, 3), "[S]"); // still ANSI
}

TEST_F(ProfileFile, RelativeNamesCountFromTheWorkingDirectory)
{
    // The profile functions would look for a bare name in the Windows directory.
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(m_dir.path());
    const bool written = SetInifileString("S", "k", "v", "relative.ini");
    const std::string read = GetInifileString("S", "k", "relative.ini");
    const bool deleted = DelInifileKey("S", "k", "relative.ini");
    std::filesystem::current_path(saved);
    ASSERT_TRUE(written);
    EXPECT_EQ(read, "v");
    EXPECT_TRUE(deleted);
    EXPECT_EQ(vltest::readFile(m_dir.file("relative.ini")).substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(GetInifileString("S", "k", m_dir.file("relative.ini").c_str()), "");
}

} // namespace
