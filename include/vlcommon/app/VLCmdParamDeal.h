// A key -> value table of start parameters, filled from command-line
// arguments or from a text of separated items, and written back as such a
// text.
//
// Items look like key<kvSep>value; the value runs to the end of the item and
// may itself contain kvSep. Keys are compared byte by byte (case-sensitive)
// and kept in that order; a later item with the same key wins. No locks: an
// object serves one thread at a time. Copies are independent.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "vlcommon/frame/VLExport.h"

class VLCmdParamDealPrivate;

// Key -> value table of start parameters.
class VLCOMMON_EXPORT VLCmdParamDeal {
public:
    // Key -> value, in byte-wise key order.
    using ParamMap = std::map<std::string, std::string>;

    VLCmdParamDeal();
    VLCmdParamDeal(const VLCmdParamDeal& other); // an independent copy of the table
    VLCmdParamDeal& operator=(const VLCmdParamDeal& other); // replaces the table by a copy of other's
    virtual ~VLCmdParamDeal();

    // Clears the table and adds argv[1] .. argv[argc - 1] in order, each cut at
    // its first sep. argv[0] (the program) is skipped; argc below 2 leaves the
    // table empty. Null entries are skipped.
    void Init(int argc, char** const argv, char sep);
    // Clears the table and adds the items of text (up to its first zero byte)
    // separated by lineSep, each cut at its first kvSep. Empty items are
    // dropped.
    void Init(const std::string& text, char lineSep, char kvSep);

    // Copies the value and returns true; false (value untouched) when the key
    // is absent.
    bool GetParamValue(const std::string& key, std::string& value) const;
    // The value, or "" when the key is absent.
    std::string GetParamStrValue(const std::string& key) const;
    // The value read as a decimal integer (stdstring::stoi rules: leading
    // number only, 0 without one), or 0 when the key is absent.
    int GetParamIntValue(const std::string& key) const;

    // Create or overwrite an entry; an integer is stored as its decimal text.
    // A null value stores "".
    void SetParamValue(const std::string& key, const std::string& value);
    void SetParamValue(const std::string& key, const char* value); // null stores ""
    void SetParamValue(const std::string& key, int value); // decimal text, "-5" for -5
    // Removes the entry if present.
    void DelParam(const std::string& key);
    // Whether the key has an entry (an empty value counts).
    bool IsParamExist(const std::string& key) const;

    // key + kvSep + value + lineSep for every entry in key order; every item,
    // the last one included, ends with lineSep. "" for an empty table. An
    // entry the text cannot carry (lineSep or a zero byte in its key or value,
    // kvSep in its key) is left out rather than read back as other keys.
    std::string ToString(char lineSep, char kvSep) const;

    // The table itself, for reading and writing.
    ParamMap& allParams();
    const ParamMap& allParams() const; // read-only
    // Removes every entry (a VLMTCmdLineAnalyse keeps its prefix).
    void Clear();

protected:
    // Adds one item: key before the first sep and value behind it, or the
    // whole item as key with an empty value when sep is missing.
    void AddOnParam(const std::string& item, char sep);

private:
    std::unique_ptr<VLCmdParamDealPrivate> d;
};
