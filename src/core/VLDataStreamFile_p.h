// Not part of the public interface.
//
// The file branch of VLDataStream. Core knows the file device only by name:
// these calls are defined beside the device, in storage/VLDataStreamFile.cpp,
// so that core never includes a storage header while storage uses core.
#pragma once

#include <cstdint>

namespace VELLORA {

class VLFile;

namespace datastreamfile {

// All n bytes written; false otherwise.
bool write(VLFile& file, const char* p, unsigned n);
// All n bytes read; false otherwise.
bool read(VLFile& file, char* p, unsigned n);
// Bytes between the position and the end, 0 past it.
std::uint64_t remaining(VLFile& file);
// type is one of VLDataStream::SEEK_TYPE (the same numbers as VLFile's).
bool seek(VLFile& file, std::int64_t offset, int type);
unsigned pos(VLFile& file);
bool atEnd(VLFile& file);

} // namespace datastreamfile
} // namespace VELLORA
