#include "vlcommon/storage/VLIniFile.h"

#include "platform/VLIniDocument.h"
#include "platform/VLProfile.h"
#include "vlcommon/core/stdstring.h"
#include "vlcommon/frame/VLlogger.h"

namespace {

namespace profile = VELLORA::platform::profile;
using VELLORA::platform::ini::IniDocument;

// An empty name, or one ending in a separator, names no file: nothing is
// read, and a writer refuses it before anything (the lock file) is made.
bool namesFile(const char* file)
{
    const std::string name(file);
    return !name.empty() && name.back() != '/' && name.back() != '\\';
}

// The store's answer, with its warning logged.
bool logged(bool ok, const std::string& failure)
{
    if (!failure.empty())
        VLSDKCommonLog(VELLORA::VLSDK_LOG_WARNING, "VLIni", "%s", failure.c_str());
    return ok;
}

// Writes checked names and values.
bool writeValues(const char* file, const std::string& section, const std::map<std::string, std::string>& values)
{
    if (!namesFile(file))
        return false;
    std::string failure;
    return logged(profile::writeValues(file, section, values, failure), failure);
}

} // namespace

std::string GetInifileString(const char* section, const char* key, const char* file)
{
    if (!section || !key || !file || !namesFile(file))
        return std::string();
    // An empty key names no entry (the profile functions would take one).
    if (VELLORA::platform::ini::trimBlanks(key).empty())
        return std::string();
    return profile::readString(file, section, key);
}

int GetIniFileInt(const char* section, const char* key, const char* file, int defaultValue)
{
    const std::string text = GetInifileString(section, key, file);
    if (text.empty())
        return defaultValue;
    return VELLORA::stdstring::stoi(text);
}

bool SetInifileString(const char* section, const char* key, const char* value, const char* file)
{
    if (!value)
        return DelInifileKey(section, key, file);
    if (!section || !key || !file)
        return false;
    const std::string sec(section);
    const std::string k(key);
    const std::string v(value);
    if (!IniDocument::validSection(sec) || !IniDocument::validKey(k) || !IniDocument::validValue(v)) {
        VLSDKCommonLog(VELLORA::VLSDK_LOG_WARNING, "VLIni", "refused to write [%s] %s: name or value breaks the line",
                       section, key);
        return false;
    }
    return writeValues(file, sec, {{k, v}});
}

bool SetInifileStrings(const char* section, const std::map<std::string, std::string>& values, const char* file)
{
    if (!section || !file)
        return false;
    const std::string sec(section);
    bool valid = IniDocument::validSection(sec);
    for (const auto& kv : values)
        valid = valid && IniDocument::validKey(kv.first) && IniDocument::validValue(kv.second);
    if (!valid) {
        VLSDKCommonLog(VELLORA::VLSDK_LOG_WARNING, "VLIni", "refused to write [%s]: a name or value breaks the line",
                       section);
        return false;
    }
    if (values.empty())
        return true;
    return writeValues(file, sec, values);
}

bool DelInifileKey(const char* section, const char* key, const char* file)
{
    if (!section || !key || !file || !namesFile(file))
        return false;
    std::string failure;
    return logged(profile::deleteKey(file, section, key, failure), failure);
}

bool DelInifileSection(const char* section, const char* file)
{
    if (!section || !file || !namesFile(file))
        return false;
    std::string failure;
    return logged(profile::deleteSection(file, section, failure), failure);
}

bool GetIniFileSection(const char* file, const char* section, std::map<std::string, std::string>& out)
{
    out.clear();
    if (!file || !section)
        return false;
    if (!namesFile(file))
        return true; // no file: an empty section
    return profile::readSection(file, section, out) != profile::ReadResult::Failed;
}
