// The executable's entry point. On Windows this is a GUI-subsystem program: the arguments come
// from the UTF-16 command line (sys::arguments), not from argv.
#include "entry.h"
#include "sys.h"

int main(int argc, char** argv) { return folvan::hostMain(folvan::sys::arguments(argc, argv)); }
