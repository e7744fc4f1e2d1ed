/*
 * Gathers named parameters of scalar, text, list, map and byte-array types into one JSON object
 * and serialises it to a string. Each addParam overload turns its argument into a rapidjson value,
 * copying any text into the document's allocator, and passes it to the private add helper, which
 * appends it under a copy of the name. toSvrJson does not clear the document, so later calls
 * extend the same object.
 */
#include "vlcommon/core/WriteParamsUnion.h"

#include "core/VLJson_p.h"

namespace VELLORA {

class WriteParamsUnionPrivate {
public:
    // A default rapidjson document is null; making it an object first is what lets add call
    // AddMember.
    WriteParamsUnionPrivate() { doc.SetObject(); }

    // A copy of s in the document's pool; null reads as "".
    rapidjson::Value text(const char* s) { return text(s ? s : "", s ? std::strlen(s) : 0); }
    rapidjson::Value text(const char* s, std::size_t n)
    {
        return rapidjson::Value(s, static_cast<rapidjson::SizeType>(n), doc.GetAllocator());
    }

    // AddMember appends without looking for an existing member, so adding the same name twice
    // yields duplicate keys; the name goes through the null-safe text overload.
    void add(const char* name, rapidjson::Value&& value) { doc.AddMember(text(name), value, doc.GetAllocator()); }

    json_detail::Document doc;
};

WriteParamsUnion::WriteParamsUnion() : d(new WriteParamsUnionPrivate) {}

WriteParamsUnion::~WriteParamsUnion()
{
    delete d;
}

void WriteParamsUnion::addParam(const char* name, short value)
{
    // Value has no short constructor, so the value is widened to int first; unsigned short is
    // likewise widened to unsigned.
    d->add(name, rapidjson::Value(static_cast<int>(value)));
}

void WriteParamsUnion::addParam(const char* name, int value)
{
    d->add(name, rapidjson::Value(value));
}

void WriteParamsUnion::addParam(const char* name, std::int64_t value)
{
    d->add(name, rapidjson::Value(static_cast<std::int64_t>(value)));
}

void WriteParamsUnion::addParam(const char* name, unsigned short value)
{
    d->add(name, rapidjson::Value(static_cast<unsigned>(value)));
}

void WriteParamsUnion::addParam(const char* name, unsigned int value)
{
    d->add(name, rapidjson::Value(value));
}

void WriteParamsUnion::addParam(const char* name, bool value)
{
    d->add(name, rapidjson::Value(value));
}

void WriteParamsUnion::addParam(const char* name, const char* value)
{
    d->add(name, d->text(value));
}

void WriteParamsUnion::addParam(const char* name, const std::string& value)
{
    d->add(name, d->text(value.data(), value.size()));
}

void WriteParamsUnion::addParam(const char* name, const std::list<int>& values)
{
    rapidjson::Value arr(rapidjson::kArrayType);
    for (int v : values)
        arr.PushBack(v, d->doc.GetAllocator());
    d->add(name, std::move(arr));
}

void WriteParamsUnion::addParam(const char* name, const std::list<std::string>& values)
{
    rapidjson::Value arr(rapidjson::kArrayType);
    for (const std::string& s : values)
        arr.PushBack(d->text(s.data(), s.size()), d->doc.GetAllocator());
    d->add(name, std::move(arr));
}

void WriteParamsUnion::addParam(const char* name, const std::map<std::string, std::string>& values)
{
    rapidjson::Value obj(rapidjson::kObjectType);
    // std::map iterates in key order, so the object's members come out sorted by key.
    for (const auto& e : values)
        obj.AddMember(d->text(e.first.data(), e.first.size()), d->text(e.second.data(), e.second.size()),
                      d->doc.GetAllocator());
    d->add(name, std::move(obj));
}

// Null data or a length below 1 adds nothing, not even an empty array; otherwise each byte becomes
// a number, so {0x01, 0xFF} is written as [1,255].
void WriteParamsUnion::addParam(const char* name, const unsigned char* data, int len)
{
    if (!data || len < 1)
        return;
    rapidjson::Value arr(rapidjson::kArrayType);
    arr.Reserve(static_cast<rapidjson::SizeType>(len), d->doc.GetAllocator());
    for (int i = 0; i < len; ++i)
        arr.PushBack(static_cast<unsigned>(data[i]), d->doc.GetAllocator());
    d->add(name, std::move(arr));
}

std::string WriteParamsUnion::toSvrJson() const
{
    json_detail::StringBuffer buf;
    json_detail::Writer w(buf);
    d->doc.Accept(w);
    return std::string(buf.GetString(), buf.GetSize());
}

} // namespace VELLORA
