// Text of any length formatted into the end of a string.
#include <cstdarg>
#include <cstdio>

#include "files/files.h"

void appendf(std::string& text, const char* format, ...) {
    va_list args, again;
    va_start(args, format);
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (length > 0) {
        const size_t end = text.size();
        text.resize(end + size_t(length) + 1); // room for the terminating zero, taken off again
        std::vsnprintf(text.data() + end, size_t(length) + 1, format, again);
        text.resize(end + size_t(length));
    }
    va_end(again);
}
