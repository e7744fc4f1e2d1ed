// VLVariantMap, the ordered string-keyed map of variants, is declared with
// VLVariant, which it contains and which converts to it.
#pragma once

#include "vlcommon/core/VLVariant.h"
