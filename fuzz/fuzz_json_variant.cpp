// JSON text to variant and back. Whatever the text, the variant written out
// must read back as the same value, and writing that again must give the same
// text: the writer only produces what the reader accepts.
#include <vlcommon/core/VLJson.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace VELLORA;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Equal values, except that large integers (invalid after reading) are compared
// as the null they are written as. Depth is bounded by the reader's limit.
bool same(const VLVariant& a, const VLVariant& b)
{
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case VAR_BOOL:
    case VAR_INT64:
        return a.toInt64() == b.toInt64();
    case VAR_DOUBLE:
        return a.toDouble() == b.toDouble() && std::signbit(a.toDouble()) == std::signbit(b.toDouble());
    case VAR_STRING:
        return *a.customData<std::string>(VAR_STRING) == *b.customData<std::string>(VAR_STRING);
    case VAR_LIST: {
        const VLVariantList& la = *a.customData<VLVariantList>(VAR_LIST);
        const VLVariantList& lb = *b.customData<VLVariantList>(VAR_LIST);
        if (la.size() != lb.size())
            return false;
        for (auto i = la.begin(), j = lb.begin(); i != la.end(); ++i, ++j) {
            if (!same(*i, *j))
                return false;
        }
        return true;
    }
    case VAR_MAP: {
        const VLVariantMap& ma = *a.customData<VLVariantMap>(VAR_MAP);
        const VLVariantMap& mb = *b.customData<VLVariantMap>(VAR_MAP);
        if (ma.size() != mb.size())
            return false;
        for (auto i = ma.begin(), j = mb.begin(); i != ma.end(); ++i, ++j) {
            if (i->first != j->first || !same(i->second, j->second))
                return false;
        }
        return true;
    }
    default:
        return a.type() == VAR_INVALID;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const VLVariant v = JsonToVariant(text);
    const std::string out = VariantToJson(v);
    check(!out.empty());
    if (!v.isValid()) {
        check(out == "null");
        return 0;
    }
    const VLVariant back = JsonToVariant(out);
    check(back.isValid() || out == "null");
    check(same(v, back));
    check(VariantToJson(back) == out);
    return 0;
}
