// The one escape of outside text in a message, for the code that names it
// by its old place; it lives in the base layer.
#pragma once

#include "base/escape.h"

using base::Escaped;
namespace escape_detail = base::escape_detail;
