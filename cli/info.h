// The info command's report of what a container holds (container/info.h), as text and as
// JSON.
#pragma once

#include <string>

#include "container/info.h"

namespace quenbrel::cli {

// The report as lines of text, and as one JSON object (indented, ending in a newline).
std::string InfoText(const ContainerInfo& info);
std::string InfoJson(const ContainerInfo& info);

// text as a JSON string literal, quotes included. Each byte that does not belong to a well-formed
// UTF-8 sequence (a stray or missing continuation byte, an overlong form, a surrogate, a code
// point beyond U+10FFFF) becomes one U+FFFD; control characters are escaped.
std::string JsonString(const std::string& text);

}  // namespace quenbrel::cli
