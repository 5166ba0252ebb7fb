// The conversion module's exports. Every function takes and returns 32-bit integers or pointers
// into module memory; texts are UTF-8 and zero-terminated. No exception leaves these functions.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Converts the `size` bytes at `data` into the drawing-operation list. Returns the list's byte
// length (> 0), or -1 "unsupported", -2 "parse_failed", -4 "exception".
int pub_convert_json(const unsigned char *data, int size);
// The operation list of the last pub_convert_json call ("" before any and after pub_free).
const char *pub_json(void);
// The error word of the last failed conversion call, "" after one that succeeded.
const char *pub_error(void);
// Releases the operation list and every SVG page; the error word stays.
void pub_free(void);
// Converts the bytes into one SVG document per page. Returns the page count (> 0), or -1, -2,
// -3 "no_page", -4 as above.
int pub_convert(const unsigned char *data, int size);
// The SVG document of page `index` (from 0), or "" for an index out of range.
const char *pub_page(int index);

#ifdef __cplusplus
}
#endif
