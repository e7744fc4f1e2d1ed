#include "vlcommon/core/VLJson.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/VLJson_p.h"

namespace VELLORA {

using namespace json_detail;

namespace {

template <class Map>
bool jsonToMapImpl(const std::string& json, Map& out)
{
    if (json.empty())
        return false;
    Document doc;
    if (!parseDocument(json, doc) || !doc.IsObject())
        return false;
    membersInto(doc, out);
    return true;
}

std::string takeText(const StringBuffer& buf)
{
    return std::string(buf.GetString(), buf.GetSize());
}

// Builds the variant straight from the reader's events, with no document in
// between. Open arrays and objects wait on an explicit stack; a finished one
// is moved into its parent, so no value is copied after it is made.
class VariantBuilder {
public:
    VLVariant takeResult() { return std::move(m_root); }

    bool Null() { return add(VLVariant()); }
    bool Bool(bool b) { return add(VLVariant(b)); }
    bool Int(int i) { return add(VLVariant(static_cast<std::int64_t>(i))); }
    bool Uint(unsigned u) { return add(VLVariant(static_cast<std::int64_t>(u))); }
    bool Int64(std::int64_t i) { return add(VLVariant(i)); }
    // Above the signed range: no variant type holds it.
    bool Uint64(std::uint64_t u)
    {
        return add(u <= static_cast<std::uint64_t>(INT64_MAX) ? VLVariant(static_cast<std::int64_t>(u)) : VLVariant());
    }
    bool Double(double d) { return add(VLVariant(d)); }
    bool RawNumber(const char* s, rapidjson::SizeType len, bool) { return dispatchNumber(s, len, *this); }
    bool String(const char* s, rapidjson::SizeType len, bool)
    {
        if (len > kShortString)
            return add(VLVariant(std::string(s, len)));
        // Short values repeat (states, kinds, units): one payload per value,
        // shared as copies of a variant share theirs. A slot holds the last
        // short value that hashed to it.
        std::uint32_t h = len;
        for (rapidjson::SizeType i = 0; i < len; ++i)
            h = h * 31u + static_cast<unsigned char>(s[i]);
        VLVariant& slot = m_shortStrings[h % kShortStringSlots];
        const std::string* held = slot.customData<std::string>(VAR_STRING);
        if (!held || held->size() != len || std::memcmp(held->data(), s, len) != 0)
            slot = VLVariant(std::string(s, len));
        return add(VLVariant(slot));
    }

    bool StartObject() { return open(true); }
    bool Key(const char* s, rapidjson::SizeType len, bool)
    {
        m_frames[m_depth - 1].key.assign(s, len);
        return true;
    }
    bool EndObject(rapidjson::SizeType)
    {
        Frame& f = m_frames[--m_depth];
        VLVariant v(std::move(f.map));
        f.map.clear();
        return add(std::move(v));
    }

    bool StartArray() { return open(false); }
    bool EndArray(rapidjson::SizeType)
    {
        Frame& f = m_frames[--m_depth];
        VLVariant v(std::move(f.list));
        f.list.clear();
        return add(std::move(v));
    }

private:
    struct Frame {
        bool isMap = false;
        std::string key;
        VLVariantMap map;
        VLVariantList list;
    };

    bool open(bool isMap)
    {
        if (m_depth >= kJsonMaxVariantDepth)
            return false;
        // Frames are kept for reuse, so a key buffer is allocated once per level.
        if (m_depth == m_frames.size())
            m_frames.emplace_back();
        m_frames[m_depth++].isMap = isMap;
        return true;
    }

    bool add(VLVariant&& v)
    {
        if (m_depth == 0) {
            m_root = std::move(v);
            return true;
        }
        Frame& f = m_frames[m_depth - 1];
        if (!f.isMap) {
            f.list.push_back(std::move(v));
            return true;
        }
        // Members often arrive in key order: the hint at the end then costs a
        // single comparison. A repeated name keeps its last value.
        auto& map = f.map;
        const std::size_t before = map.size();
        auto it = map.try_emplace(map.end(), std::move(f.key), std::move(v));
        if (map.size() == before)
            it->second = std::move(v);
        return true;
    }

    static constexpr rapidjson::SizeType kShortString = 15; // held inside std::string
    static constexpr std::size_t kShortStringSlots = 64;

    std::vector<Frame> m_frames;
    std::size_t m_depth = 0;
    VLVariant m_root;
    VLVariant m_shortStrings[kShortStringSlots];
};

// A scalar straight to the writer; a map or list as its opening bracket,
// with a cursor over its elements pushed for the caller's loop.
class VariantWriter {
public:
    explicit VariantWriter(Writer& w) : m_w(w) {}

    void write(const VLVariant& root)
    {
        value(root);
        while (!m_stack.empty()) {
            Cursor& c = m_stack.back();
            if (c.map) {
                if (c.mit == c.map->end()) {
                    m_w.EndObject();
                    m_stack.pop_back();
                    continue;
                }
                const auto& member = *c.mit++;
                m_w.Key(member.first.data(), static_cast<rapidjson::SizeType>(member.first.size()));
                value(member.second); // may push, so c is not used after this
            } else {
                if (c.lit == c.list->end()) {
                    m_w.EndArray();
                    m_stack.pop_back();
                    continue;
                }
                const VLVariant& element = *c.lit++;
                value(element);
            }
        }
    }

private:
    struct Cursor {
        const VLVariantMap* map;
        VLVariantMap::const_iterator mit;
        const VLVariantList* list;
        VLVariantList::const_iterator lit;
    };

    void value(const VLVariant& v)
    {
        const DataInfo& d = v.dataInfo();
        switch (d.type) {
        case VAR_BOOL:
            m_w.Bool(d.value.i != 0);
            return;
        case VAR_INT:
        case VAR_INT64:
            m_w.Int64(d.value.i);
            return;
        case VAR_DOUBLE:
            // JSON has no NaN or infinity; null is the usual stand-in.
            if (std::isfinite(d.value.d))
                m_w.Double(d.value.d);
            else
                m_w.Null();
            return;
        case VAR_STRING:
            if (const std::string* s = v.customData<std::string>(VAR_STRING)) {
                m_w.String(s->data(), static_cast<rapidjson::SizeType>(s->size()));
                return;
            }
            break;
        case VAR_MAP:
            if (const VLVariantMap* m = v.customData<VLVariantMap>(VAR_MAP)) {
                m_w.StartObject();
                m_stack.push_back(Cursor{m, m->begin(), nullptr, {}});
                return;
            }
            break;
        case VAR_LIST:
            if (const VLVariantList* l = v.customData<VLVariantList>(VAR_LIST)) {
                m_w.StartArray();
                m_stack.push_back(Cursor{nullptr, {}, l, l->begin()});
                return;
            }
            break;
        default:
            break;
        }
        m_w.Null();
    }

    Writer& m_w;
    std::vector<Cursor> m_stack;
};

} // namespace

bool JsonToMap(const std::string& json, std::map<int, std::string>& out)
{
    return jsonToMapImpl(json, out);
}

bool JsonToMap(const std::string& json, std::map<std::string, std::string>& out)
{
    return jsonToMapImpl(json, out);
}

bool MapToJson(const std::map<int, std::string>& in, std::string& out)
{
    StringBuffer buf;
    Writer w(buf);
    w.StartObject();
    for (const auto& e : in) {
        const std::string name = std::to_string(e.first);
        w.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
        w.String(e.second.data(), static_cast<rapidjson::SizeType>(e.second.size()));
    }
    w.EndObject();
    out = takeText(buf);
    return true;
}

bool MapToJson(const std::map<std::string, std::string>& in, std::string& out)
{
    StringBuffer buf;
    Writer w(buf);
    w.StartObject();
    for (const auto& e : in) {
        w.Key(e.first.data(), static_cast<rapidjson::SizeType>(e.first.size()));
        w.String(e.second.data(), static_cast<rapidjson::SizeType>(e.second.size()));
    }
    w.EndObject();
    out = takeText(buf);
    return true;
}

VLVariant json_detail::variantOf(const rapidjson::Value& v)
{
    VariantBuilder builder;
    if (!v.Accept(builder))
        return VLVariant();
    return builder.takeResult();
}

VLVariant JsonToVariant(const std::string& json)
{
    if (json.empty())
        return VLVariant();
    VariantBuilder builder;
    if (!parseText(json, builder))
        return VLVariant();
    return builder.takeResult();
}

std::string VariantToJson(const VLVariant& v)
{
    StringBuffer buf;
    Writer w(buf);
    VariantWriter(w).write(v);
    return takeText(buf);
}

} // namespace VELLORA
