#include "vlcommon/app/VLMTCmdLineAnalyse.h"

#include <climits>

#include "vlcommon/crypto/VLBase64.h"

class VLMTCmdLineAnalysePrivate {
public:
    std::string prefix;
};

VLMTCmdLineAnalyse::VLMTCmdLineAnalyse()
    : d(new VLMTCmdLineAnalysePrivate)
{
}

VLMTCmdLineAnalyse::VLMTCmdLineAnalyse(const VLMTCmdLineAnalyse& other)
    : VLCmdParamDeal(other)
    , d(new VLMTCmdLineAnalysePrivate(*other.d))
{
}

VLMTCmdLineAnalyse& VLMTCmdLineAnalyse::operator=(const VLMTCmdLineAnalyse& other)
{
    if (this != &other) {
        VLCmdParamDeal::operator=(other);
        d->prefix = other.d->prefix;
    }
    return *this;
}

VLMTCmdLineAnalyse::~VLMTCmdLineAnalyse() = default;

const std::string& VLMTCmdLineAnalyse::GetPrfix() const
{
    return d->prefix;
}

void VLMTCmdLineAnalyse::SetPrfix(const std::string& prefix)
{
    d->prefix = prefix;
}

const VLCmdParamDeal::ParamMap& VLMTCmdLineAnalyse::getParams() const
{
    return allParams();
}

std::string VLMTCmdLineAnalyse::EncodeCmdLine(const std::string& prefix, const std::string& params)
{
    std::string body;
    VLBase64::encode(params, body);
    return prefix + body;
}

bool VLMTCmdLineAnalyse::DecodeCmdLine(const std::string& word, std::string& prefix, std::string& params)
{
    if (word.size() < 4)
        return false;
    static const char marker[] = "vlmt";
    for (int i = 0; i < 4; ++i) {
        char c = word[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != marker[i])
            return false;
    }
    const std::string::size_type colon = word.find(':');
    if (colon == std::string::npos || colon < 4)
        return false;
    prefix = word.substr(0, colon + 1);

    // A body that is not valid Base64 fails outright: its partly decoded
    // groups could otherwise begin with "-" and pass as parameters.
    const char* body = word.data() + colon + 1;
    const std::string::size_type bodyLen = word.size() - colon - 1;
    if (bodyLen > static_cast<std::string::size_type>(INT_MAX)
        || !VLBase64::decode(body, static_cast<int>(bodyLen), params)) {
        params.clear();
        return false;
    }
    return !params.empty() && params[0] == '-';
}

std::string VLMTCmdLineAnalyse::getVLMTStr() const
{
    return EncodeCmdLine(GetPrfix(), ToString('\n', '='));
}

bool VLMTCmdLineAnalyse::setVLMTStr(const std::string& word)
{
    std::string prefix, text;
    if (!DecodeCmdLine(word, prefix, text))
        return false;
    d->prefix = prefix;
    Init(text, '\n', '=');
    return true;
}
