// The standard reason phrases of HTTP status codes. HTTP/2 carries no reason phrase, so
// the status text of an HTTP/2 reply is made from this table.
#pragma once

#include <string>
#include <string_view>

namespace http {

// The phrase for `code`, or "" for a code without a standard one.
std::string_view StandardReasonPhrase(int code);

// "404 Not Found"; "599 " for a code without a phrase.
std::string StandardStatusText(int code);

}  // namespace http
