#include "vlcommon/app/VLCmdParamDeal.h"

#include <string>
#include <vector>

#include "vlcommon/core/stdstring.h"

class VLCmdParamDealPrivate {
public:
    VLCmdParamDeal::ParamMap params;
};

VLCmdParamDeal::VLCmdParamDeal()
    : d(new VLCmdParamDealPrivate)
{
}

VLCmdParamDeal::VLCmdParamDeal(const VLCmdParamDeal& other)
    : d(new VLCmdParamDealPrivate(*other.d))
{
}

VLCmdParamDeal& VLCmdParamDeal::operator=(const VLCmdParamDeal& other)
{
    if (this != &other)
        d->params = other.d->params;
    return *this;
}

VLCmdParamDeal::~VLCmdParamDeal() = default;

void VLCmdParamDeal::Init(int argc, char** const argv, char sep)
{
    d->params.clear();
    if (!argv)
        return;
    for (int i = 1; i < argc; ++i) {
        if (argv[i])
            AddOnParam(argv[i], sep);
    }
}

void VLCmdParamDeal::Init(const std::string& text, char lineSep, char kvSep)
{
    d->params.clear();
    std::vector<std::string> items;
    VELLORA::stdstring::SplitString(items, text, lineSep, false);
    for (const std::string& item : items)
        AddOnParam(item, kvSep);
}

void VLCmdParamDeal::AddOnParam(const std::string& item, char sep)
{
    const std::string::size_type pos = item.find(sep);
    if (pos == std::string::npos)
        d->params[item].clear();
    else
        d->params[item.substr(0, pos)] = item.substr(pos + 1);
}

bool VLCmdParamDeal::GetParamValue(const std::string& key, std::string& value) const
{
    const auto it = d->params.find(key);
    if (it == d->params.end())
        return false;
    value = it->second;
    return true;
}

std::string VLCmdParamDeal::GetParamStrValue(const std::string& key) const
{
    const auto it = d->params.find(key);
    return it == d->params.end() ? std::string() : it->second;
}

int VLCmdParamDeal::GetParamIntValue(const std::string& key) const
{
    const auto it = d->params.find(key);
    return it == d->params.end() ? 0 : VELLORA::stdstring::stoi(it->second);
}

void VLCmdParamDeal::SetParamValue(const std::string& key, const std::string& value)
{
    d->params[key] = value;
}

void VLCmdParamDeal::SetParamValue(const std::string& key, const char* value)
{
    d->params[key] = value ? value : "";
}

void VLCmdParamDeal::SetParamValue(const std::string& key, int value)
{
    d->params[key] = std::to_string(value);
}

void VLCmdParamDeal::DelParam(const std::string& key)
{
    d->params.erase(key);
}

bool VLCmdParamDeal::IsParamExist(const std::string& key) const
{
    return d->params.count(key) != 0;
}

std::string VLCmdParamDeal::ToString(char lineSep, char kvSep) const
{
    std::string out;
    for (const auto& kv : d->params) {
        // The text has no escapes: a line separator or a zero byte in an entry,
        // or a key/value separator in a key, would read back as other keys
        // (a value "1\n-TUNNEL=x" would add a key). Such an entry is left out.
        const std::string& key = kv.first;
        const std::string& value = kv.second;
        if (key.find_first_of(std::string{lineSep, kvSep, '\0'}) != std::string::npos ||
            value.find(lineSep) != std::string::npos || value.find('\0') != std::string::npos)
            continue;
        out += kv.first;
        out += kvSep;
        out += kv.second;
        out += lineSep;
    }
    return out;
}

VLCmdParamDeal::ParamMap& VLCmdParamDeal::allParams()
{
    return d->params;
}

const VLCmdParamDeal::ParamMap& VLCmdParamDeal::allParams() const
{
    return d->params;
}

void VLCmdParamDeal::Clear()
{
    d->params.clear();
}
