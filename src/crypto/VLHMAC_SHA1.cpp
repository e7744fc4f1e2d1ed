/*
 * Computes a keyed digest by the HMAC construction on the object's own Reset/Update/Final/GetHash
 * sequence. The key, hashed first if longer than 64 bytes, is zero-padded to one block and XORed
 * with 0x36 and 0x5c. The digest is the hash of the outer pad followed by the hash of the inner
 * pad and message.
 */
#include "vlcommon/crypto/VLHMAC_SHA1.h"

#include <cstring>

#include "crypto/VLCryptoUtil_p.h"

namespace VELLORA {

VLHMAC_SHA1::VLHMAC_SHA1()
{
    std::memset(m_ipad, 0, sizeof m_ipad);
    std::memset(m_opad, 0, sizeof m_opad);
}

VLHMAC_SHA1::~VLHMAC_SHA1()
{
    cryptoutil::secureZero(m_ipad, sizeof m_ipad);
    cryptoutil::secureZero(m_opad, sizeof m_opad);
}

void VLHMAC_SHA1::HMAC_SHA1(
    const unsigned char* text, int textLen, const unsigned char* key, int keyLen, unsigned char* digest)
{
    // Negative lengths are treated as empty input rather than rejected.
    if (textLen < 0)
        textLen = 0;
    if (keyLen < 0)
        keyLen = 0;

    unsigned char block[64] = {};
    // GetHash fills only the start of block; the zeroed rest serves as the key padding.
    if (keyLen > 64) {
        Reset();
        Update(key, static_cast<unsigned int>(keyLen));
        Final();
        GetHash(block);
    } else if (keyLen > 0) {
        std::memcpy(block, key, static_cast<std::size_t>(keyLen));
    }
    for (int i = 0; i < 64; ++i) {
        m_ipad[i] = block[i] ^ 0x36;
        m_opad[i] = block[i] ^ 0x5c;
    }

    // The message is hashed straight behind the inner pad rather than copied
    // into a working buffer, so its length is not limited.
    unsigned char inner[20];
    Reset();
    Update(m_ipad, 64);
    Update(text, static_cast<unsigned int>(textLen));
    Final();
    GetHash(inner);

    Reset();
    Update(m_opad, 64);
    Update(inner, sizeof inner);
    Final();
    GetHash(digest);

    cryptoutil::secureZero(block, sizeof block);
    cryptoutil::secureZero(inner, sizeof inner);
}

} // namespace VELLORA
