#pragma once
// The CLI's name for the core's escaping of outside text for a terminal.
#include "core/escaped_text.h"

namespace druvin::cli {

using druvin::escapedField;

} // namespace druvin::cli
