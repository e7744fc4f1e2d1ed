// Base64 with the standard alphabet (RFC 4648): "A-Za-z0-9+/", "=" padding.
//
// Encoded text has no line breaks and no terminating zero. Decoding takes
// groups of four characters; any other byte (whitespace included) is an
// error. All operations are static and reentrant.
#pragma once

#include <string>

#include "vlcommon/frame/VLExport.h"

// Standard Base64 (RFC 4648) encoding and decoding.
class VLCOMMON_EXPORT VLBase64 {
public:
    // Characters needed for len bytes: (len + 2) / 3 * 4. -1 for a negative
    // len or a result beyond the int range.
    static int getEncodeDstLen(int len);
    // Bytes needed for len characters: len / 4 * 3 (-1 for a negative len).
    static int getdecodeDstLen(int len);

    // Writes the encoding of srcLen bytes to dst and returns the number of
    // characters written (0 for empty input). -1, with nothing written, when
    // dstLen is below getEncodeDstLen(srcLen) or srcLen is negative.
    static int encode(const unsigned char* src, int srcLen, char* dst, int dstLen);
    // out becomes the encoding; false (out empty) for a negative srcLen.
    static bool encode(const unsigned char* src, int srcLen, std::string& out);
    // The same for the bytes of src; false (out empty) when src holds more
    // than INT_MAX bytes or its encoding would not fit the int range.
    static bool encode(const std::string& src, std::string& out);

    // Decodes srcLen characters into dst and returns the number of bytes
    // written. -1 when srcLen is not a multiple of 4, when dstLen is below
    // getdecodeDstLen(srcLen), or at the first group holding a byte outside the
    // alphabet; the groups before it stay decoded in dst.
    //
    // "=" in the third or fourth place of a group drops the byte that place
    // completes, wherever the group stands: "xy==" gives one byte, "xyz=" two,
    // and "xy=z" two as well (the second dropped, the third made with "=" taken
    // as the value 254); a following group is decoded as usual. An "=" in the
    // first two places of a group is taken as the value 254 and not reported.
    static int decode(const char* src, int srcLen, unsigned char* dst, int dstLen);
    // out becomes exactly the decoded bytes; true on success. On failure, false,
    // and out holds getdecodeDstLen(srcLen) bytes: the groups before the failing
    // one decoded, the rest zero.
    static bool decode(const char* src, int srcLen, std::string& out);
    // The same for the characters of src; false (out empty) when src holds
    // more than INT_MAX characters.
    static bool decode(const std::string& src, std::string& out);
};
