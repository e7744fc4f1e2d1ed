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
};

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

} // namespace VELLORA
