#include "vlcommon/core/ReadParamsUnion.h"

#include <memory>

#include "core/VLJson_p.h"

namespace VELLORA {

using namespace json_detail;

class ReadParamsUnionPrivate {
public:
    // Null when the text did not parse.
    Document doc;

    // The first member named key, or nullptr.
    const rapidjson::Value* find(const char* key) const
    {
        if (!key || !doc.IsObject())
            return nullptr;
        const std::size_t n = std::strlen(key);
        for (auto it = doc.MemberBegin(); it != doc.MemberEnd(); ++it) {
            if (it->name.GetStringLength() == n && std::memcmp(it->name.GetString(), key, n) == 0)
                return &it->value;
        }
        return nullptr;
    }

    // The value jsonPointer points to, or nullptr.
    const rapidjson::Value* resolve(const char* pointer) const;
};

const rapidjson::Value* ReadParamsUnionPrivate::resolve(const char* pointer) const
{
    if (!pointer || doc.IsNull())
        return nullptr;
    const rapidjson::Value* v = &doc;
    const char* p = pointer;
    std::string token;
    while (*p) {
        if (*p != '/')
            return nullptr;
        ++p;
        token.clear();
        for (; *p && *p != '/'; ++p) {
            if (*p != '~') {
                token += *p;
                continue;
            }
            ++p;
            if (*p == '0')
                token += '~';
            else if (*p == '1')
                token += '/';
            else
                return nullptr; // '~' must be followed by 0 or 1
        }
        if (v->IsObject()) {
            const rapidjson::Value* found = nullptr;
            for (auto it = v->MemberBegin(); it != v->MemberEnd(); ++it) {
                if (it->name.GetStringLength() == token.size()
                    && std::memcmp(it->name.GetString(), token.data(), token.size()) == 0) {
                    found = &it->value;
                    break;
                }
            }
            if (!found)
                return nullptr;
            v = found;
        } else if (v->IsArray()) {
            if (token.empty() || token.size() > 9 || (token.size() > 1 && token[0] == '0'))
                return nullptr;
            std::size_t index = 0;
            for (char c : token) {
                if (c < '0' || c > '9')
                    return nullptr;
                index = index * 10 + static_cast<std::size_t>(c - '0');
            }
            if (index >= v->Size())
                return nullptr;
            v = &(*v)[static_cast<rapidjson::SizeType>(index)];
        } else {
            return nullptr;
        }
    }
    return v;
}

namespace {

std::list<std::string> textList(const rapidjson::Value* v)
{
    std::list<std::string> out;
    if (v && v->IsArray()) {
        for (const auto& e : v->GetArray())
            out.push_back(textOf(e));
    }
    return out;
}

template <class Map>
Map memberMap(const rapidjson::Value* v)
{
    Map out;
    if (v && v->IsObject())
        membersInto(*v, out);
    return out;
}

} // namespace

ReadParamsUnion::ReadParamsUnion(const std::string& json)
{
    // The destructor does not run when parsing throws (out of memory).
    std::unique_ptr<ReadParamsUnionPrivate> p(new ReadParamsUnionPrivate);
    parseDocument(json, p->doc);
    d = p.release();
}

ReadParamsUnion::~ReadParamsUnion()
{
    delete d;
}

int ReadParamsUnion::getIntValue(const char* key) const
{
    const rapidjson::Value* v = d->find(key);
    return v ? intOf(*v) : 0;
}

std::int64_t ReadParamsUnion::getInt64Value(const char* key) const
{
    const rapidjson::Value* v = d->find(key);
    return v ? int64Of(*v) : 0;
}

bool ReadParamsUnion::getBoolValue(const char* key) const
{
    const rapidjson::Value* v = d->find(key);
    return v && v->IsTrue();
}

std::string ReadParamsUnion::getStringValue(const char* key) const
{
    const rapidjson::Value* v = d->find(key);
    return v ? textOf(*v) : std::string();
}

VLByteArray ReadParamsUnion::getByteArrayValue(const char* key) const
{
    const rapidjson::Value* v = d->find(key);
    if (!v || !v->IsArray() || v->Empty())
        return VLByteArray();
    VLByteArray out(static_cast<int>(v->Size()), '\0');
    char* p = out.getData();
    for (const auto& e : v->GetArray())
        *p++ = static_cast<char>(static_cast<unsigned char>(intOf(e) & 0xFF));
    return out;
}

std::list<int> ReadParamsUnion::getIntListValue(const char* key) const
{
    std::list<int> out;
    const rapidjson::Value* v = d->find(key);
    if (v && v->IsArray()) {
        for (const auto& e : v->GetArray())
            out.push_back(intOf(e));
    }
    return out;
}

std::list<std::string> ReadParamsUnion::getStringListValue(const char* key) const
{
    return textList(d->find(key));
}

std::map<int, std::string> ReadParamsUnion::getIntMapValue(const char* key) const
{
    return memberMap<std::map<int, std::string>>(d->find(key));
}

std::map<std::string, std::string> ReadParamsUnion::getStringMapValue(const char* key) const
{
    return memberMap<std::map<std::string, std::string>>(d->find(key));
}

std::list<std::string> ReadParamsUnion::toStringListValue() const
{
    return textList(&d->doc);
}

bool ReadParamsUnion::isValid() const
{
    return d->doc.IsObject();
}

bool ReadParamsUnion::has(const char* key) const
{
    return d->find(key) != nullptr;
}

VLVariant ReadParamsUnion::valueAt(const char* jsonPointer) const
{
    const rapidjson::Value* v = d->resolve(jsonPointer);
    return v ? variantOf(*v) : VLVariant();
}

} // namespace VELLORA
