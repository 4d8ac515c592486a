// The source that the test programs' shared precompiled header is built
// with; the header itself is listed in the top CMakeLists.txt.
