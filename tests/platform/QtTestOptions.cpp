// Qt and fontconfig keep process-lifetime caches that LeakSanitizer reports as leaks.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}
