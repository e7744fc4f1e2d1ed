// The packed command line: arbitrary bytes as a packed word and as a parameter
// text. Decoding never fails badly, the record fills from anything, and a
// table survives the trip through its packed word.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <vlcommon/app/VLAppParameter.h>
#include <vlcommon/app/VLMTCmdLineAnalyse.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);

    // As a packed word.
    std::string prefix, params;
    const bool decoded = VLMTCmdLineAnalyse::DecodeCmdLine(input, prefix, params);
    if (decoded && (params.empty() || params[0] != '-' || prefix.empty() || prefix.back() != ':'))
        std::abort();
    VLAppParameter fromWord;
    if (fromWord.Init(input) != decoded)
        std::abort();

    // As the parameter text itself.
    VLMTCmdLineAnalyse table;
    table.Init(input, '\n', '=');
    VLAppParameter fromTable;
    fromTable.Init(table);
    table.SetPrfix("vlmtFuzz:");
    const std::string text = table.ToString('\n', '=');
    VLMTCmdLineAnalyse back;
    const bool ok = back.setVLMTStr(table.getVLMTStr());
    if (ok != (!text.empty() && text[0] == '-'))
        std::abort();
    if (ok && (back.getParams() != table.getParams() || back.GetPrfix() != "vlmtFuzz:"))
        std::abort();
    return 0;
}
