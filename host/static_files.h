// The web tree's files, served from memory (static_files.cpp).
#pragma once
#include "http.h"

namespace folvan {

// Answers a request for a file of the web tree, with conditional and range requests.
void serveStatic(const http::request& req, http::response& res);

}  // namespace folvan
