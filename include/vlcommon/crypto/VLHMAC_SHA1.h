// HMAC-SHA1 (RFC 2104) of a message under a key.
//
// One object serves any number of calls in turn, from one thread at a time.
#pragma once

#include "vlcommon/crypto/CSHA1.h"
#include "vlcommon/frame/VLExport.h"

namespace VELLORA {

// HMAC-SHA1 of a message under a key.
class VLCOMMON_EXPORT VLHMAC_SHA1 : public CSHA1 {
public:
    VLHMAC_SHA1();
    // Wipes the key pads.
    ~VLHMAC_SHA1();
    // Copies the digest state and the key pads of the last HMAC_SHA1.
    VLHMAC_SHA1(const VLHMAC_SHA1&) = default;
    // Takes over the digest state and the key pads of the other object.
    VLHMAC_SHA1& operator=(const VLHMAC_SHA1&) = default;

    // Writes the 20-byte HMAC-SHA1 of textLen bytes of text under keyLen bytes
    // of key to digest. Messages of any length are accepted. A key longer than
    // 64 bytes is replaced by its SHA-1 digest. A negative length counts as 0.
    // The inherited CSHA1 state is reset for each digest; afterwards GetHash
    // also returns the HMAC.
    void HMAC_SHA1(const unsigned char* text, int textLen, const unsigned char* key, int keyLen, unsigned char* digest);

private:
    unsigned char m_ipad[64];
    unsigned char m_opad[64];
};

} // namespace VELLORA
