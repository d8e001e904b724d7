// Leaks the leak checker ignores in every test program. The ENVIRONMENT of a
// discovered test keeps only its first variable, so a suppressions file named
// in LSAN_OPTIONS does not reach the tests; these are built in instead.
extern "C" const char* __lsan_default_suppressions()
{
    // Fontconfig keeps allocations of its configuration past exit; not ours.
    return "leak:libfontconfig.so\n";
}
