// Not part of the public interface.
//
// Paths cross the interface in the Windows spelling as often as in the POSIX
// one. Every call into the file system goes through toFsPath, which is the only
// place where `\` becomes `/`; the pure string helpers never call it.
#pragma once

#include <string>

namespace VELLORA {
namespace platform {

inline std::string toFsPath(std::string path)
{
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    return path;
}

} // namespace platform
} // namespace VELLORA
