// Stub until the Windows implementation lands: every call fails (50, not supported).
#include "platform/VLRegistryStore.h"

namespace VELLORA {
namespace platform {
namespace registry {

unsigned int readValue(const Key&, const Name&, int&, std::string&, std::string&) { return 50; }
unsigned int writeValue(const Key&, const Name&, int, const std::string&, std::string&) { return 50; }
unsigned int deleteValue(const Key&, const Name&, std::string&) { return 50; }
unsigned int createKey(const Key&, std::string&) { return 50; }
unsigned int deleteTree(const Key&, std::string&) { return 50; }
void setStorePath(bool, const std::string&) {}
std::string storePath(bool) { return std::string(); }

} // namespace registry
} // namespace platform
} // namespace VELLORA
