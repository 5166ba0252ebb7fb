// The web tree's files, served from memory (static_files.cpp).
#pragma once
#include "http.h"

namespace folvan {

// Answers a request for a file of the web tree, with conditional and range requests.
void serveStatic(const http::request& req, http::response& res);

// Answers with one HTML page of the web tree ("ui/index.html"), never cached: the pages that a
// session's address opens.
void servePage(http::response& res, const char* name);

}  // namespace folvan
