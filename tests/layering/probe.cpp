// Compiled once per line of tests/layering/CMakeLists.txt: includes one header
// through the include path of one library.
#include PROBE_HEADER
