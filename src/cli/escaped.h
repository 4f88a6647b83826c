#pragma once
// The CLI's names for the core's escaping of outside text for a terminal.
#include "core/escaped_text.h"

namespace druvin::cli {

using druvin::escapedField;
using druvin::shownField;
using druvin::validUtf8;

} // namespace druvin::cli
