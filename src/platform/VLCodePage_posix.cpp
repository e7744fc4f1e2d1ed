#include "platform/VLCodePage.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <iconv.h>

namespace VELLORA {
namespace platform {

namespace {

bool hostIsLittleEndian()
{
    const char16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

const char* hostUtf16Name()
{
    return hostIsLittleEndian() ? "UTF-16LE" : "UTF-16BE";
}

iconv_t invalid()
{
    return reinterpret_cast<iconv_t>(-1);
}

// iconv descriptors keep conversion state and are not safe to share, so each
// thread opens its own pair on first use and closes it when it ends.
class IconvPair {
public:
    IconvPair() = default;
    IconvPair(const IconvPair&) = delete;
    IconvPair& operator=(const IconvPair&) = delete;
    ~IconvPair()
    {
        if (m_toUnicode != invalid())
            iconv_close(m_toUnicode);
        if (m_fromUnicode != invalid())
            iconv_close(m_fromUnicode);
    }

    iconv_t toUnicode() { return get(m_toUnicode, hostUtf16Name(), "GBK"); }
    iconv_t fromUnicode() { return get(m_fromUnicode, "GBK", hostUtf16Name()); }
    int openError() const { return m_openError; }

private:
    iconv_t get(iconv_t& cd, const char* to, const char* from)
    {
        if (cd == invalid()) {
            cd = iconv_open(to, from);
            m_openError = cd == invalid() ? errno : 0;
        } else {
            iconv(cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
        }
        return cd;
    }

    iconv_t m_toUnicode = invalid();
    iconv_t m_fromUnicode = invalid();
    int m_openError = 0;
};

IconvPair& threadIconv()
{
    thread_local IconvPair pair;
    return pair;
}

// Runs the whole of [in, in + inLen) through cd into out (outLen bytes).
// Returns the number of bytes written, or -1 when iconv refused any of it.
std::ptrdiff_t runIconv(iconv_t cd, const char* in, std::size_t inLen, char* out, std::size_t outLen)
{
    char* inPtr = const_cast<char*>(in); // iconv's signature; the input is not written
    char* outPtr = out;
    std::size_t outLeft = outLen;
    if (iconv(cd, &inPtr, &inLen, &outPtr, &outLeft) != 0 || inLen != 0)
        return -1;
    return outPtr - out;
}

} // namespace

Conversion gbkToUtf16(const std::string& gbk, std::u16string& out)
{
    iconv_t cd = threadIconv().toUnicode();
    if (cd == invalid())
        return Conversion::Unavailable;
    // Every GBK character is one or two bytes and one UTF-16 unit.
    out.assign(gbk.size(), u'\0');
    const std::ptrdiff_t n =
        runIconv(cd, gbk.data(), gbk.size(), reinterpret_cast<char*>(&out[0]), out.size() * sizeof(char16_t));
    if (n < 0 || n % 2 != 0)
        return Conversion::Refused;
    out.resize(static_cast<std::size_t>(n) / 2);
    return Conversion::Done;
}

Conversion utf16ToGbk(const std::u16string& text, std::string& out)
{
    iconv_t cd = threadIconv().fromUnicode();
    if (cd == invalid())
        return Conversion::Unavailable;
    // At most two bytes per unit (a surrogate pair has no GBK form at all).
    out.assign(text.size() * 2, '\0');
    const std::ptrdiff_t n = runIconv(cd, reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t),
                                      &out[0], out.size());
    if (n < 0)
        return Conversion::Refused;
    out.resize(static_cast<std::size_t>(n));
    return Conversion::Done;
}

std::string codePageError()
{
    const int err = threadIconv().openError();
    return err == 0 ? std::string() : std::string("iconv: ") + std::strerror(err);
}

} // namespace platform
} // namespace VELLORA
