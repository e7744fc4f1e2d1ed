// Ini reader and editor on arbitrary bytes: parsing must keep every byte, and
// an edit must be readable back, whatever the file holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "storage/VLIniFile_p.h"

using VELLORA::ini::IniDocument;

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

    if (IniDocument::validSection(section) && IniDocument::validKey(key)) {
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
