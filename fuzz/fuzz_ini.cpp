// Ini reader and editor on arbitrary bytes: parsing must keep every byte, and
// an edit must be readable back, whatever the file holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/VLIniDocument.h"
#include "platform/VLUtfWalk.h"

using VELLORA::platform::ini::IniDocument;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    IniDocument doc;
    doc.parse(bytes, size);
    if (doc.serialize() != std::string(bytes, size))
        std::abort();

    // Names come from the input's first bytes so the fuzzer can aim at
    // sections and keys that exist.
    const std::size_t cut = size < 16 ? size : 16;
    const std::string head(bytes, cut);
    const std::size_t mid = head.size() / 2;
    const std::string section = head.substr(0, mid);
    const std::string key = head.substr(mid);

    std::string value;
    doc.findValue(section, key, value);
    std::map<std::string, std::string> entries;
    doc.sectionEntries(section, entries);

    // A UTF-16 file stores names as UTF-16: bytes that are no UTF-8 come back
    // as U+FFFD, so only names that convert unchanged can be looked up again.
    const auto survives = [](const std::string& text) {
        const std::u16string units = VELLORA::utf::utf8ToUtf16(text);
        return VELLORA::utf::utf16ToUtf8(units.data(), units.size()) == text;
    };
    const bool storable = !doc.isUtf16() || (survives(section) && survives(key));
    if (storable && IniDocument::validSection(section) && IniDocument::validKey(key)) {
        doc.setValue(section, key, "fuzz value");
        if (!doc.findValue(section, key, value) || value != "fuzz value")
            std::abort();
        IniDocument again;
        const std::string text = doc.serialize();
        again.parse(text.data(), text.size());
        if (!again.findValue(section, key, value) || value != "fuzz value")
            std::abort();
        doc.deleteKey(section, key);
        if (doc.findValue(section, key, value))
            std::abort();
    }
    doc.deleteSection(section);
    doc.serialize();
    return 0;
}
