// The packed command-line word: a prefix that begins with "vlmt" (any case)
// and ends with its only ":", followed by the Base64 encoding of the parameter
// text. The text holds items "key=value", each ending with a line feed, and
// every key begins with "-".
//
// No locks: an object serves one thread at a time. Copies are independent.
#pragma once

#include <memory>
#include <string>

#include "vlcommon/app/VLCmdParamDeal.h"
#include "vlcommon/frame/VLExport.h"

class VLMTCmdLineAnalysePrivate;

// Reads and writes the packed "vlmt...:" command-line word.
class VLCOMMON_EXPORT VLMTCmdLineAnalyse : public VLCmdParamDeal {
public:
    // Empty prefix, empty table.
    VLMTCmdLineAnalyse();
    VLMTCmdLineAnalyse(const VLMTCmdLineAnalyse& other); // copies prefix and table
    VLMTCmdLineAnalyse& operator=(const VLMTCmdLineAnalyse& other); // copies prefix and table
    ~VLMTCmdLineAnalyse() override;

    // The prefix, used exactly as set. For a word that DecodeCmdLine accepts it
    // must begin with "vlmt" (any case) and end with its only ":".
    const std::string& GetPrfix() const;
    void SetPrfix(const std::string& prefix); // stored as given, not checked

    // The table, read-only.
    const ParamMap& getParams() const;

    // prefix + Base64(params).
    static std::string EncodeCmdLine(const std::string& prefix, const std::string& params);
    // Splits a packed word. False unless word begins with "vlmt" (any case) and
    // holds a ":" after it. prefix then receives the word up to and including
    // the first ":", even when the call fails later; params receives the
    // decoded rest. True only when the rest is valid Base64 and decodes to a
    // text that begins with "-". A rest that is not valid Base64 empties
    // params; decoded text without the leading "-" is left in it.
    static bool DecodeCmdLine(const std::string& word, std::string& prefix, std::string& params);

    // EncodeCmdLine(GetPrfix(), ToString('\n', '=')).
    std::string getVLMTStr() const;
    // Decodes word; on success the prefix and the table are replaced by its
    // content (Init(text, '\n', '=')). On failure nothing changes. Returns the
    // result of DecodeCmdLine.
    bool setVLMTStr(const std::string& word);

private:
    std::unique_ptr<VLMTCmdLineAnalysePrivate> d;
};
