// JSON text to flat string maps. A text is accepted exactly when it is an
// object, the two key forms agree, and a string map written out reads back
// unchanged.
#include <vlcommon/core/VLJson.h>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::map<std::string, std::string> smap;
    std::map<int, std::string> imap;
    const bool sok = JsonToMap(text, smap);
    const bool iok = JsonToMap(text, imap);
    check(sok == iok);
    check(sok || (smap.empty() && imap.empty()));
    check(imap.size() <= smap.size());

    // The variant reader refuses deeper nesting than the map reader needs, so
    // only an object it did read is compared.
    const VLVariant v = JsonToVariant(text);
    if (v.type() == VAR_MAP)
        check(sok && v.toMap().size() == smap.size());
    if (!sok)
        check(v.type() != VAR_MAP);

    std::string out;
    check(MapToJson(smap, out));
    std::map<std::string, std::string> back;
    check(JsonToMap(out, back));
    check(back == smap);
    std::string iout;
    check(MapToJson(imap, iout));
    std::map<int, std::string> iback;
    check(JsonToMap(iout, iback));
    check(iback == imap);
    return 0;
}
