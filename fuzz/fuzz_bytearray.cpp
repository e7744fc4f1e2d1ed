// Byte-array operations and variant text-to-number conversions on arbitrary
// bytes. The first bytes choose positions and lengths; the rest is the text.
// Results are checked against simple independent rules.
#include <vlcommon/core/VLByteArray.h>
#include <vlcommon/core/VLVariant.h>

#include <cctype>
#include <cerrno>
#include "FuzzCheck.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace VELLORA;

namespace {

using fuzzcheck::check;

std::string str(const VLByteArray& a)
{
    return std::string(a.constData(), static_cast<std::size_t>(a.size()));
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reference for the integer reading: strtoll on a zero-terminated copy, with
// out-of-range giving 0.
std::int64_t refInt64(const std::string& s)
{
    const std::string z = s.c_str(); // stops at the first zero byte, as digits do
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(z.c_str(), &end, 10);
    if (errno == ERANGE)
        return 0;
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const int a = static_cast<std::int8_t>(data[0]) * 3;
    const int b = static_cast<std::int8_t>(data[1]) * 5;
    const char sep = static_cast<char>(data[2]);
    const int op = data[3];
    const std::string text(reinterpret_cast<const char*>(data) + 4, size - 4);
    const VLByteArray src(text);
    const int n = src.size();

    // Slices agree with std::string on clamped ranges and never touch src.
    {
        int pos = a, len = b;
        if (pos < 0) {
            if (len > 0)
                len += pos;
            pos = 0;
        }
        if (len < 0)
            len = n - pos;
        std::string expect;
        if (pos < n && len > 0)
            expect = text.substr(static_cast<std::size_t>(pos), static_cast<std::size_t>(len));
        check(str(src.mid(a, b)) == expect);
        check(str(src.left(a)) == (a <= 0 ? std::string() : text.substr(0, static_cast<std::size_t>(a))));
        check(str(src.right(b)) == (b <= 0 ? std::string() : b >= n ? text : text.substr(text.size() - b)));
    }

    // split then join gives the text back, less one trailing separator.
    {
        const VLByteArrayList pieces = src.split(sep);
        std::string expect = text;
        if (!expect.empty() && expect.back() == sep)
            expect.pop_back();
        check(str(pieces.join(sep)) == expect);
    }

    // Percent encoding decodes back to the input and uses only safe bytes.
    {
        const VLByteArray enc = src.toPercentEncoding();
        std::string back;
        const std::string e = str(enc);
        for (std::size_t i = 0; i < e.size(); ++i) {
            if (e[i] == '%') {
                check(i + 2 < e.size() + 0 && hexValue(e[i + 1]) >= 0 && hexValue(e[i + 2]) >= 0);
                back.push_back(static_cast<char>(hexValue(e[i + 1]) * 16 + hexValue(e[i + 2])));
                i += 2;
            } else {
                const unsigned char c = static_cast<unsigned char>(e[i]);
                check(std::isalnum(c) || std::strchr("-._~/", c));
                back.push_back(e[i]);
            }
        }
        check(back == text);
        check(enc.constData()[enc.size()] == 0);
    }

    // Trimming removes exactly the ASCII white space at both ends.
    {
        const std::string t = str(src.trimmed());
        std::size_t s = 0, e = text.size();
        auto sp = [](char c) { return c == ' ' || (c >= 9 && c <= 13); };
        while (s < e && sp(text[s]))
            ++s;
        while (e > s && sp(text[e - 1]))
            --e;
        check(t == text.substr(s, e - s));
    }

    // Writes through a copy: resize, remove, append, set.
    {
        VLByteArray w(src);
        std::string model = text;
        switch (op % 4) {
        case 0:
            w.remove(a, b);
            if (a >= 0 && b >= 1 && a < n)
                model.erase(static_cast<std::size_t>(a), static_cast<std::size_t>(b));
            break;
        case 1: {
            const int r = (a < 0 ? -a : a) % 300;
            w.resize(r);
            check(w.size() == r);
            if (r <= n) {
                model.resize(static_cast<std::size_t>(r));
            } else {
                // Grown bytes are unspecified; the old ones must stay.
                check(str(w).compare(0, text.size(), text) == 0);
                model = str(w);
            }
            break;
        }
        case 2:
            w.append(w.constData(), w.size());
            model += text;
            break;
        default:
            if (n > 0) {
                w.set(n - 1, sep);
                model[model.size() - 1] = sep;
            }
            break;
        }
        check(str(w) == model);
        check(str(src) == text);
        check(w.constData()[w.size()] == 0);
        check(w.indexOf(sep, a) == [&] {
            int from = a < 0 ? (a + w.size() < 0 ? 0 : a + w.size()) : a;
            if (from >= w.size())
                return -1;
            const std::size_t p = model.find(sep, static_cast<std::size_t>(from));
            return p == std::string::npos ? -1 : static_cast<int>(p);
        }());
    }

    // Variant conversions of the text.
    {
        const VLVariant v(text);
        check(v.toInt64() == refInt64(text));
        check(v.toInt() == static_cast<int>(static_cast<std::uint32_t>(refInt64(text))));
        check(v.toBool() == (refInt64(text) != 0));
        const double d = v.toDouble();
        (void)d;
        (void)v.toFloat();
        check(v.toString() == text);
        (void)VLVariant(d).toString();
    }
    return 0;
}
