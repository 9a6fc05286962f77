// The accessibility bridge that GTK loads talks D-Bus through libdbus, which
// keeps its connection data for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1\n"; }
