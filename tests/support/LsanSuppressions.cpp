// Sanitizer settings built into every test program, so that a plain ctest run
// checks as scripts/test does: the ENVIRONMENT of a discovered test keeps only
// its first variable, so suppressions named there never reach the tests.
extern "C" const char* __lsan_default_suppressions()
{
    // Fontconfig keeps allocations of its configuration past exit; not ours.
    return "leak:libfontconfig.so\n";
}

// The leak checker of this toolchain follows dynamic thread-local blocks of
// dlopen'ed libraries (Qt's plugins) through entries glibc no longer fills, and
// depending on the memory layout crashes at exit ("Tracer caught signal 11"
// after a DTLS line). Without that interception it checks the same heap.
extern "C" const char* __asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
