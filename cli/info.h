// The reports of info (what a container holds, container/info.h) and verify (its verdict,
// jobs/verify.h), as text and as JSON.
#pragma once

#include <string>

#include "container/info.h"
#include "jobs/verify.h"

namespace quenbrel::cli {

// The report as lines of text, and as one JSON object (indented, ending in a newline), with a
// member "sha256" when digests are given.
std::string InfoText(const ContainerInfo& info);
std::string InfoJson(const ContainerInfo& info, const ContainerDigests* digests = nullptr);

// The SHA-256 lines of info and verify, each after indent:
//   sha256 file: <64 hex digits>
//   sha256 slot N: <64 hex digits>, or "no picture", for each image record read
std::string DigestText(const ContainerDigests& digests, const std::string& indent);

// The verdict as text: "<path>: OK", or "<path>: NOT OK: " and the reasons joined by "; ", on one
// line; then, indented by two spaces, the SHA-256 lines and a line "warning: ..." for each
// warning.
std::string VerdictText(const Verdict& verdict);
// The verdict as one JSON object on one line:
//   {"file": PATH, "ok": BOOL, "reasons": [TEXT...], "warnings": [TEXT...],
//    "roundTrip": BOOL (false where it was not checked), "size": BYTES or null,
//    "sha256": {"file": HEX, "slots": [HEX or null...]} or null}
std::string VerdictJson(const Verdict& verdict);

// text as a JSON string literal, quotes included. Each byte that does not belong to a well-formed
// UTF-8 sequence (a stray or missing continuation byte, an overlong form, a surrogate, a code
// point beyond U+10FFFF) becomes one U+FFFD; control characters are escaped.
std::string JsonString(const std::string& text);

}  // namespace quenbrel::cli
