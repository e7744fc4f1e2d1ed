// Ini files on POSIX systems: no profile functions, so the files are read and
// edited by our own document with their rules (platform/VLIniDocument.h).
#include "platform/VLProfile.h"

#include <cerrno>
#include <cstring>

#include "platform/VLIniDocument.h"

namespace VELLORA {
namespace platform {
namespace profile {

namespace {

using ini::IniDocument;

bool load(const std::string& file, IniDocument& doc, ReadResult& result)
{
    std::string bytes;
    result = detail::loadFile(file, bytes);
    if (result != ReadResult::Ok)
        return false;
    doc.parse(bytes.data(), bytes.size());
    return true;
}

// The edit step of a rewrite: change runs on the parsed document.
template <typename Change>
detail::Edit editDocument(Change change)
{
    return [change](const std::string& before, bool, std::string& after, std::string&) {
        IniDocument doc;
        doc.parse(before.data(), before.size());
        change(doc);
        after = doc.serialize();
        return true;
    };
}

} // namespace

namespace detail {

std::string errorText()
{
    return std::strerror(errno);
}

} // namespace detail

std::string readString(const std::string& file, const std::string& section, const std::string& key)
{
    IniDocument doc;
    ReadResult result;
    std::string value;
    if (load(file, doc, result))
        doc.findValue(section, key, value);
    return value;
}

ReadResult readSection(const std::string& file, const std::string& section, std::map<std::string, std::string>& out)
{
    IniDocument doc;
    ReadResult result;
    if (load(file, doc, result))
        doc.sectionEntries(section, out);
    return result;
}

bool writeValues(const std::string& file, const std::string& section, const std::map<std::string, std::string>& values,
                 std::string& failure)
{
    return detail::rewrite(file, true, editDocument([&](IniDocument& doc) {
                               for (const auto& kv : values)
                                   doc.setValue(section, kv.first, kv.second);
                           }),
                           failure);
}

bool deleteKey(const std::string& file, const std::string& section, const std::string& key, std::string& failure)
{
    return detail::rewrite(file, false, editDocument([&](IniDocument& doc) { doc.deleteKey(section, key); }),
                           failure);
}

bool deleteSection(const std::string& file, const std::string& section, std::string& failure)
{
    return detail::rewrite(file, false, editDocument([&](IniDocument& doc) { doc.deleteSection(section); }),
                           failure);
}

} // namespace profile
} // namespace platform
} // namespace VELLORA
