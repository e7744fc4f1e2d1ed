// The file branch of VLDataStream, beside the file device it drives.
#include <climits>

#include "core/VLDataStreamFile_p.h"
#include "vlcommon/storage/VLFile.h"

namespace VELLORA {
namespace datastreamfile {

bool write(VLFile& file, const char* p, unsigned n)
{
    return n <= static_cast<unsigned>(INT_MAX) && file.WriteData(p, static_cast<int>(n)) == static_cast<int>(n);
}

bool read(VLFile& file, char* p, unsigned n)
{
    return n <= static_cast<unsigned>(INT_MAX) && file.ReadData(p, static_cast<int>(n)) == static_cast<int>(n);
}

std::uint64_t remaining(VLFile& file)
{
    const std::int64_t left = file.GetSize() - file.GetPos();
    return left > 0 ? static_cast<std::uint64_t>(left) : 0;
}

bool seek(VLFile& file, std::int64_t offset, int type)
{
    return file.Seek(offset, static_cast<VLFile::SEEK_TYPE>(type));
}

unsigned pos(VLFile& file)
{
    return static_cast<unsigned>(file.GetPos());
}

bool atEnd(VLFile& file)
{
    return file.AtEnd();
}

} // namespace datastreamfile
} // namespace VELLORA
